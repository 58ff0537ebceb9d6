#include "recognition/local_extract.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "base/utf8.h"

namespace larkwell {
namespace {

// The IEEE total order of 32-bit floats as an unsigned key: -NaN < -inf < ... < -0 < +0 < ... < +NaN.
std::uint32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

bool is_cjk_like(char32_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || c == 0xFF01 || c == 0xFF0C || c == 0xFF1A || c == 0xFF1B ||
         c == 0xFF1F || c == 0x3001 || c == 0x3002;
}

struct Char {
  char32_t code;  // U+FFFD for a byte that starts no well-formed sequence
  std::string_view bytes;
};

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  while (!text.empty()) {
    std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      out.push_back({0xFFFD, text.substr(0, 1)});
      text.remove_prefix(1);
      continue;
    }
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    char32_t code =
        length == 1   ? b(0)
        : length == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
        : length == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                      : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    out.push_back({code, text.substr(0, length)});
    text.remove_prefix(length);
  }
  return out;
}

std::string rewrite_line(std::string_view raw) {
  const std::string trimmed = trim_white_space(raw);
  const std::vector<Char> chars = decode(trimmed);
  std::string out;
  std::optional<char32_t> previous;  // the last character written
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_white_space(chars[i].code)) {
      out += chars[i].bytes;
      previous = chars[i].code;
      ++i;
      continue;
    }
    // A run of white space is decided once, at its end: the character after it is the "next" of
    // every blank in it, and after the first blank the rest write nothing, so a pasted line of
    // blanks costs one step per character.
    std::size_t end = i + 1;
    while (end < chars.size() && is_white_space(chars[end].code)) ++end;
    std::optional<char32_t> next;
    if (end < chars.size()) next = chars[end].code;
    const bool between_cjk = previous && next && is_cjk_like(*previous) && is_cjk_like(*next);
    if (!between_cjk && (out.empty() || out.back() != ' ')) {
      out.push_back(' ');
      previous = U' ';
    }
    i = end;
  }
  return out;
}

}  // namespace

std::string extract_task_locally(std::vector<OcrLine> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const OcrLine& a, const OcrLine& b) {
    return total_order_key(a.top) < total_order_key(b.top);
  });
  std::string out;
  for (OcrLine& line : lines) {
    line.text = rewrite_line(line.text);
    if (line.text.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += line.text;
  }
  return out;
}

}  // namespace larkwell
