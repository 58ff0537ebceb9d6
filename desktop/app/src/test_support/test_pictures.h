#pragma once
// Pictures made in tests: a 1-bit grey PNG of any size, written chunk by chunk, so that pictures
// of millions of pixels cost a few bytes.

#include <cstdint>
#include <string>

namespace larkwell::test {

// Every pixel black.
std::string grey_png(std::uint32_t width, std::uint32_t height);

}  // namespace larkwell::test
