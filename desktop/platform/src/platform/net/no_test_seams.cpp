// The seams of a shipped program (see test_seams.h): there are none, whatever the environment says.
#include "platform/net/test_seams.h"

namespace larkwell::platform::net {

std::optional<std::string> test_seams::value(const char*) { return std::nullopt; }

std::optional<std::string> test_seams::trust_anchor() { return std::nullopt; }

}  // namespace larkwell::platform::net
