#pragma once
// Base64 of RFC 4648 with the standard alphabet and "=" padding, no line breaks: the form pages send
// pictures and files in.

#include <optional>
#include <string>
#include <string_view>

namespace larkwell {

std::string encode_base64(std::string_view bytes);
// Nothing for text that is not exactly that form (white space, missing padding, stray bits).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace larkwell
