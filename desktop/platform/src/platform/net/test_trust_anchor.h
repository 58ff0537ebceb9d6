#pragma once
// Test programs only: the loopback fakes of the official service, the AI providers and the update
// server present certificates of a test authority made at test time. This seam adds that one
// authority to the trust store, beside the system's; verification itself stays on. Only the
// test seams (test_seams.cpp) define it, so a shipped program that called it would not link.

#include <optional>
#include <string>

namespace larkwell::platform::net {

// The PEM text of the one extra authority, or none to trust the system's store alone. Without a
// call, the file named by LARKWELL_TEST_CA_FILE (when set) serves, so that the program started
// by a test trusts the fake that the test started.
void set_test_trust_anchor(std::optional<std::string> pem);

}  // namespace larkwell::platform::net
