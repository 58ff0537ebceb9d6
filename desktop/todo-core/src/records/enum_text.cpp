#include "records/enum_text.h"

namespace larkwell {

std::string enum_key_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  for (char c : text) {
    if (c == '-') {
      word_start = true;
      continue;
    }
    out += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return out;
}

}  // namespace larkwell
