#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace larkwell {

namespace {

// One step of UTF-8 decoding: the code point at `i` (negative when ill-formed) and `i` moved on.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t pos = static_cast<int32_t>(i);
  int32_t length = static_cast<int32_t>(text.size());
  UChar32 c;
  U8_NEXT(s, pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

UChar32 previous_code_point(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_PREV(s, 0, pos, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

icu::UnicodeString to_unicode(std::string_view text) {
  // fromUTF8 puts U+FFFD where the bytes are ill-formed.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    UChar32 c = next_code_point(text, next);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t prev = end;
    UChar32 c = previous_code_point(text, prev);
    if (c < 0 || prev < begin || !is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    next_code_point(text, i);
    ++count;
  }
  return count;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = next_code_point(text, i);
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::string to_lowercase(std::string_view text) {
  icu::UnicodeString s = to_unicode(text);
  s.toLower(icu::Locale::getRoot());
  return to_utf8(s);
}

std::string case_fold(std::string_view text) {
  icu::UnicodeString s = to_unicode(text);
  s.foldCase(U_FOLD_CASE_DEFAULT);
  return to_utf8(s);
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return to_utf8(to_unicode(text));
}

}  // namespace larkwell
