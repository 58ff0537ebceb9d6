#pragma once
// Identifiers of tasks, reminder rows, attachments and requests, and random name parts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkwell {

using UuidBytes = std::array<std::uint8_t, 16>;

// A fresh random version-4 UUID, lower-case hyphenated (36 characters), from the system's
// cryptographic random source.
std::string new_uuid_v4();

// True for 8-4-4-4-12 hexadecimal digits (either case) of any version and variant.
bool is_hyphenated_uuid(std::string_view text);

// Reads a UUID written hyphenated, as 32 plain digits, in braces or as "urn:uuid:..." (any case).
std::optional<UuidBytes> parse_uuid(std::string_view text);

// The lower-case hyphenated form.
std::string format_uuid(const UuidBytes& bytes);

// `count` random ASCII letters and digits, each equally likely: the random part of temporary names.
std::string random_alphanumeric(std::size_t count);

// Fills `out` from the cryptographic random source; throws std::runtime_error when the system has
// none to give, since no identifier or key may then be made.
void random_bytes(std::uint8_t* out, std::size_t size);

}  // namespace larkwell
