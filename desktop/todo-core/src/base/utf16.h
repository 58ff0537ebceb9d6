#pragma once
// UTF-16 text as files of Windows origin carry it (little-endian code units), and its conversion to
// and from the UTF-8 the program uses everywhere else.

#include <optional>
#include <string>
#include <string_view>

namespace larkwell {

// The UTF-8 form of `text`; nothing when it holds an unpaired surrogate, which no UTF-8 text can
// carry.
std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// The UTF-16 form of `text`; every ill-formed UTF-8 sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

// The code units of little-endian bytes; a last odd byte is dropped.
std::u16string utf16le_units(std::string_view bytes);
// The little-endian bytes of `units`.
std::string utf16le_bytes(std::u16string_view units);

}  // namespace larkwell
