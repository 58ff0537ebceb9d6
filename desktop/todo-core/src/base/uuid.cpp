#include "base/uuid.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

#include "base/hex_digit.h"

namespace larkwell {

namespace {

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Reads exactly 32 digits, or the 36-character hyphenated form when `hyphenated`.
std::optional<UuidBytes> parse_digits(std::string_view text, bool hyphenated) {
  if (text.size() != (hyphenated ? 36u : 32u)) return std::nullopt;
  UuidBytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && is_hyphen_position(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_digit_value(text[i]);
    if (v < 0) return std::nullopt;
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? v : v << 4));
    ++nibble;
  }
  return bytes;
}

}  // namespace

void random_bytes(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    int chunk = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(out, chunk) == 1) {
      out += chunk;
      size -= static_cast<std::size_t>(chunk);
      continue;
    }
    // OpenSSL could not seed itself; the kernel's source is the same entropy without the layer.
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no cryptographic random source");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::string new_uuid_v4() {
  UuidBytes bytes;
  random_bytes(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>(0x40 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));
  return format_uuid(bytes);
}

bool is_hyphenated_uuid(std::string_view text) { return parse_digits(text, true).has_value(); }

std::string random_alphanumeric(std::size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < count) {
    std::uint8_t bytes[32];
    random_bytes(bytes, sizeof bytes);
    for (std::uint8_t b : bytes) {
      if (b >= 248) continue;  // 248 = 4 * 62: keeps the characters evenly likely
      out += kAlphabet[b % 62];
      if (out.size() == count) break;
    }
  }
  return out;
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return parse_digits(text.substr(1, 36), true);
  }
  constexpr std::string_view urn = "urn:uuid:";
  if (text.size() == urn.size() + 36) {
    for (std::size_t i = 0; i < urn.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != urn[i]) return std::nullopt;
    }
    return parse_digits(text.substr(urn.size()), true);
  }
  if (text.size() == 32) return parse_digits(text, false);
  return parse_digits(text, true);
}

std::string format_uuid(const UuidBytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace larkwell
