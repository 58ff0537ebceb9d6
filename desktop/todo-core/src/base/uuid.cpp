#include "base/uuid.h"

#include <openssl/rand.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

namespace larkwell {

namespace {

// The 36-character hyphenated form, either case, as libuuid reads it.
std::optional<UuidBytes> parse_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  const std::string terminated(text);  // libuuid reads up to a NUL
  UuidBytes bytes;
  if (uuid_parse(terminated.c_str(), bytes.data()) != 0) return std::nullopt;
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
  // From the process's own generator: libuuid asked the kernel for every id, which a restore of
  // thousands of reminders paid for one system call each.
  UuidBytes bytes;
  random_bytes(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return format_uuid(bytes);
}

bool is_hyphenated_uuid(std::string_view text) { return parse_hyphenated(text).has_value(); }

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
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    return parse_hyphenated(text.substr(1, 36));
  constexpr std::string_view urn = "urn:uuid:";
  if (text.size() == urn.size() + 36) {
    for (std::size_t i = 0; i < urn.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != urn[i]) return std::nullopt;
    }
    return parse_hyphenated(text.substr(urn.size()));
  }
  if (text.size() == 32) {
    // The 32 plain digits, hyphenated where the written form has its hyphens.
    std::string hyphenated(text);
    for (std::size_t at : {20, 16, 12, 8}) hyphenated.insert(at, 1, '-');
    return parse_hyphenated(hyphenated);
  }
  return parse_hyphenated(text);
}

std::string format_uuid(const UuidBytes& bytes) {
  char text[37];
  uuid_unparse_lower(bytes.data(), text);
  return std::string(text, 36);
}

}  // namespace larkwell
