#include "platform/net/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdio>
#include <memory>

#include "base/hex_digit.h"
#include "base/percent.h"

namespace larkwell::platform::net {
namespace {

constexpr char kEnd = 0;  // stands for the end of the input in the state machine

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

// The standard's percent-encode sets, as predicates on one byte; bytes above 0x7E are always in.
bool in_c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

void percent_encode(std::string& out, char byte, bool (*in_set)(unsigned char)) {
  const auto c = static_cast<unsigned char>(byte);
  if (!in_set(c)) {
    out.push_back(byte);
    return;
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(digits[c >> 4]);
  out.push_back(digits[c & 0xF]);
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  if (s.size() == 4)
    return (s[0] == '.' && (s.substr(1) == "%2e" || s.substr(1) == "%2E")) ||
           ((s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E") && s[3] == '.');
  if (s.size() == 6) {
    auto dot = [](std::string_view p) { return p == "%2e" || p == "%2E"; };
    return dot(s.substr(0, 3)) && dot(s.substr(3));
  }
  return false;
}

// ---- Hosts ---------------------------------------------------------------------------------------

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal. None for anything else.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_hex(c))
      digit = hex_digit_value(c);
    else if ((radix == 10 && is_digit(c)) || (radix == 8 && c >= '0' && c <= '7'))
      digit = c - '0';
    else
      return std::nullopt;
    value = value * radix + digit;
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // saturates; far above any valid part
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  std::uint64_t limit = 1;
  for (std::size_t i = numbers.size(); i < 5; ++i) limit *= 256;
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(address >> 24 & 0xFF),
                unsigned(address >> 16 & 0xFF), unsigned(address >> 8 & 0xFF), unsigned(address & 0xFF));
  return std::string(text);
}

Result<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEnd; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("invalid IPv6 address");
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEnd) {
    if (piece == 8) return fail("invalid IPv6 address");
    if (at(p) == ':') {
      if (compress != -1) return fail("invalid IPv6 address");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_digit_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail("invalid IPv6 address");
      p -= length;
      if (piece > 6) return fail("invalid IPv6 address");
      int seen = 0;
      while (at(p) != kEnd) {
        int ipv4_piece = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return fail("invalid IPv6 address");
        }
        if (!is_digit(at(p))) return fail("invalid IPv6 address");
        while (is_digit(at(p))) {
          int n = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = n;
          else if (ipv4_piece == 0)
            return fail("invalid IPv6 address");
          else
            ipv4_piece = ipv4_piece * 10 + n;
          if (ipv4_piece > 255) return fail("invalid IPv6 address");
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail("invalid IPv6 address");
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEnd) return fail("invalid IPv6 address");
    } else if (at(p) != kEnd) {
      return fail("invalid IPv6 address");
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("invalid IPv6 address");
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char piece_text[8];
    std::snprintf(piece_text, sizeof piece_text, "%x", unsigned(address[i]));
    out += piece_text;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// UTS #46 ToASCII as the URL standard runs it: no hyphen or length checks, no STD3 rules,
// non-transitional, with the bidi and joiner checks.
Result<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string lowered;
    for (char c : domain) lowered.push_back(lower(c));
    bool punycode = false;
    for (std::string_view label : split_dots(lowered)) punycode = punycode || label.starts_with("xn--");
    if (!punycode) return lowered;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &status),
      uidna_close);
  if (U_FAILURE(status)) return fail("international domain names unavailable");
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                               UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                               UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return fail("invalid domain name");
  out.resize(static_cast<std::size_t>(length));
  if (out.empty()) return fail("empty host");
  return out;
}

Result<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return fail("unclosed IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  const std::string domain = percent_decoded(input);
  LARKWELL_TRY(std::string ascii, domain_to_ascii(domain));
  for (char c : ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail("forbidden character in host");
  }
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// ---- The parser ----------------------------------------------------------------------------------

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  special_authority_slashes,
  special_authority_ignore_slashes,
  relative,
  relative_slash,
  authority,
  host,
  port,
  path_start,
  path,
  query,
  fragment,
};

std::string trim_and_strip(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  }
  return out;
}

void shorten_path(Url& url) {
  if (!url.path.empty()) url.path.pop_back();
}

}  // namespace

Result<Url> parse_url(std::string_view raw_input, const Url* base) {
  const std::string input = trim_and_strip(raw_input);
  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  std::size_t p = 0;
  auto c_at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : kEnd; };
  // A NUL byte would read as the end marker; no valid address holds one outside percent-encoding.
  if (input.find('\0') != std::string::npos) return fail("NUL in address");

  for (;; ++p) {
    const char c = c_at(p);
    const bool eof = p >= input.size();
    switch (state) {
      case State::scheme_start:
        if (!eof && is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(lower(c));
        } else if (!eof && c == ':') {
          url.scheme = buffer;
          buffer.clear();
          if (url.scheme == "file" || !is_special(url.scheme)) return fail("unsupported scheme");
          if (base && base->scheme == url.scheme)
            state = State::special_relative_or_authority;
          else
            state = State::special_authority_slashes;
        } else {
          buffer.clear();
          state = State::no_scheme;
          p = static_cast<std::size_t>(-1);  // start over from the first byte
        }
        break;

      case State::no_scheme:
        if (!base) return fail("relative address without a base");
        if (!is_special(base->scheme) || base->scheme == "file") return fail("unsupported base");
        state = State::relative;
        --p;
        break;

      case State::special_relative_or_authority:
        if (c == '/' && c_at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && c_at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (eof || (c != '/' && c != '\\')) {
          state = State::authority;
          --p;
        }
        break;

      case State::relative:
        url.scheme = base->scheme;
        if (!eof && (c == '/' || c == '\\')) {
          state = State::relative_slash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (!eof && c == '?') {
            url.query = "";
            state = State::query;
          } else if (!eof && c == '#') {
            url.fragment = "";
            state = State::fragment;
          } else if (!eof) {
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (!eof && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::path;
          --p;
        }
        break;

      case State::authority:
        if (!eof && c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, b, in_userinfo_set);
          }
          buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::host:
        if (!eof && c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          LARKWELL_TRY(url.host, parse_host(buffer));
          buffer.clear();
          state = State::port;
        } else if (eof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (buffer.empty()) return fail("missing host");
          LARKWELL_TRY(url.host, parse_host(buffer));
          buffer.clear();
          state = State::path_start;
          --p;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::port:
        if (!eof && is_digit(c)) {
          buffer.push_back(c);
        } else if (eof || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (!buffer.empty()) {
            unsigned long value = 0;
            for (char d : buffer) {
              value = value * 10 + static_cast<unsigned long>(d - '0');
              if (value > 65535) return fail("port out of range");
            }
            if (default_port(url.scheme) == value)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(value);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return fail("invalid port");
        }
        break;

      case State::path_start:
        state = State::path;
        if (eof || (c != '/' && c != '\\')) --p;
        break;

      case State::path:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const bool slash = !eof && (c == '/' || c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (!eof && c == '?') {
            url.query = "";
            state = State::query;
          } else if (!eof && c == '#') {
            url.fragment = "";
            state = State::fragment;
          }
        } else {
          percent_encode(buffer, c, in_path_set);
        }
        break;

      case State::query:
        if (eof || c == '#') {
          std::string& query = *url.query;
          for (char b : buffer) percent_encode(query, b, in_special_query_set);
          buffer.clear();
          if (!eof) {
            url.fragment = "";
            state = State::fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::fragment:
        if (!eof) percent_encode(*url.fragment, c, in_fragment_set);
        break;
    }
    if (eof && p != static_cast<std::size_t>(-1) && p >= input.size()) break;
  }
  return url;
}

std::string Url::path_text() const {
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += '@';
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path_text();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace larkwell::platform::net
