// Arbitrary bytes as one line of the selection worker's output, read as the program reads it:
// nothing may crash, and an event that reads must encode to a line that reads as the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selection_worker/protocol.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace larkwell::selection;
  auto event = decode_event(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!event.ok()) return 0;
  (void)validate_worker_event(*event, 1);
  auto again = decode_event(encode_event(*event));
  check(again.ok() && *again == *event);
  return 0;
}
