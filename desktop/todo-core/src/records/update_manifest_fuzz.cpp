// Arbitrary bytes as the update server's release.json, read as the update check reads it: nothing
// may crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/update_manifest_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)larkwell::parse_update_manifest_json(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
