#pragma once
// Unicode rules for user texts: trimming, length, lower-casing and case folding, UTF-8 validity.
// A "character" is a Unicode scalar value.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"  // is_valid_utf8

namespace larkwell {

// `text` without the Unicode White_Space characters at both ends (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Ill-formed bytes are
// not white space and stop the trimming.
std::string trim_white_space(std::string_view text);
bool is_white_space(char32_t c);
// True when nothing is left of `text` once trimmed.
bool is_blank(std::string_view text);

// The number of scalar values; each ill-formed sequence counts as one.
std::size_t scalar_count(std::string_view text);
// The length in UTF-16 code units: two for a character outside the Basic Multilingual Plane, one
// for every other character and for each ill-formed sequence.
std::size_t utf16_length(std::string_view text);

// Full Unicode lower-casing with no language-specific rules (final sigma included, "İ" becomes
// "i̇"), as categories and customers are matched. Ill-formed input is lower-cased with U+FFFD in
// place of the bad sequences.
std::string to_lowercase(std::string_view text);

// Unicode default full case folding ("Straße" and "STRASSE" fold alike), for comparisons that
// ignore case.
std::string case_fold(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace larkwell
