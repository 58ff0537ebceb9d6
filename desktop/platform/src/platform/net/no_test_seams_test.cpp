// A shipped program has no test seams: whatever the environment names, it trusts the system's
// authorities alone and reaches the built-in addresses with the built-in time-outs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/test_seams.h"

namespace larkwell::platform::net {
namespace {

TEST(ShippedSeams, TheEnvironmentOfATestChangesNothing) {
  for (const char* name : {"LARKWELL_TEST_CA_FILE", "LARKWELL_TEST_CONNECT_TIMEOUT_MS",
                           "LARKWELL_TEST_AI_ORIGIN", "LARKWELL_TEST_UPDATE_ORIGIN"}) {
    ASSERT_EQ(::setenv(name, "/etc/hostname", 1), 0);
    EXPECT_EQ(test_seams::value(name), std::nullopt) << name;
  }
  EXPECT_EQ(test_seams::trust_anchor(), std::nullopt);
}

}  // namespace
}  // namespace larkwell::platform::net
