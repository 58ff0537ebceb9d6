#include "base/base64.h"

#include <openssl/evp.h>

namespace larkwell {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// OpenSSL counts in int: whole groups of three bytes and four digits, whose text fits an int.
constexpr std::size_t kChunk = std::size_t{12} << 26;

std::size_t padding_of(std::string_view text) {
  return text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
}

// OpenSSL's decoder also takes white space at either end, '=' among the digits and stray bits in
// the last digit: only the strict form is handed to it.
bool is_strict_form(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  const std::size_t padding = padding_of(text);
  const std::string_view digits = text.substr(0, text.size() - padding);
  if (digits.find_first_not_of(kAlphabet) != std::string_view::npos) return false;
  if (padding == 0) return true;
  // The bits of the last digit beyond the last whole byte are zero.
  const std::size_t last = kAlphabet.find(digits.back());
  return (last & (padding == 2 ? 0x0F : 0x03)) == 0;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  for (std::size_t done = 0; done < bytes.size(); done += kChunk) {
    const std::string_view part = bytes.substr(done, kChunk);
    to += EVP_EncodeBlock(to, reinterpret_cast<const unsigned char*>(part.data()),
                          static_cast<int>(part.size()));
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (!is_strict_form(text)) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  for (std::size_t done = 0; done < text.size(); done += kChunk) {
    const std::string_view part = text.substr(done, kChunk);
    const int written = EVP_DecodeBlock(to, reinterpret_cast<const unsigned char*>(part.data()),
                                        static_cast<int>(part.size()));
    if (written < 0) return std::nullopt;
    to += written;
  }
  // The decoder writes a zero byte for each '='.
  out.resize(out.size() - padding_of(text));
  return out;
}

}  // namespace larkwell
