// Arbitrary bytes as the line a second start sends over the single-instance socket: nothing may
// crash, and a start that reads must write back to a line that reads as the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/single_instance_message.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace larkwell::platform;
  auto start = read_second_start_line(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!start) return 0;
  std::string line = second_start_line(*start);
  line.pop_back();
  auto again = read_second_start_line(line);
  check(again && again->cwd == start->cwd && again->args == start->args);
  return 0;
}
