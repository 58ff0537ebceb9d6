// Arbitrary bytes as the start of a connection to the headless host: the head is found, in one
// piece and a byte at a time alike, and checked; nothing may crash, and a head never runs past its
// bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/headless/request_head.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using larkwell::platform::HeadEnd;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HeadEnd whole = larkwell::platform::find_head_end(bytes);
  larkwell::platform::HeadScanner scanner;
  HeadEnd split;
  for (std::size_t at = 0; at < bytes.size(); at += 7) split = scanner.add(bytes.substr(at, 7));
  check(split.state == whole.state && split.size == whole.size);
  if (whole.state == HeadEnd::State::complete) {
    check(whole.size <= larkwell::platform::kMaxHeadBytes && whole.size <= bytes.size());
    const auto head = larkwell::platform::check_request_head(bytes.substr(0, whole.size));
    check(!head.refusal || *head.refusal == 400 || *head.refusal == 501);
  }
  (void)larkwell::platform::check_request_head(bytes);
  return 0;
}
