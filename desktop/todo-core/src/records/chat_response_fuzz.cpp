// Arbitrary bytes as a provider's chat-completion answer, read as the extraction reads it: nothing
// may crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/chat_response_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)larkwell::parse_chat_response(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
