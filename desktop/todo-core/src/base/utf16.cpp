#include "base/utf16.h"

#include <unicode/ustring.h>

namespace larkwell {

std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const auto source_length = static_cast<int32_t>(text.size());
  u_strToUTF8(nullptr, 0, &length, text.data(), source_length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, &length, text.data(), source_length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const auto source_length = static_cast<int32_t>(text.size());
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), source_length, 0xFFFD, nullptr, &status);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &length, text.data(), source_length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

std::u16string utf16le_units(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return out;
}

std::string utf16le_bytes(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace larkwell
