#pragma once
// Test helper: a text made of one piece written `times` times, for inputs at and past a length limit.

#include <cstddef>
#include <string>
#include <string_view>

namespace larkwell::testing {

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace larkwell::testing
