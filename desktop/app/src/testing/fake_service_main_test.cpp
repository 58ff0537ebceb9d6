// The fake service as the end-to-end specs run it: its line, and its end at each termination
// signal (code 0, its authority's file removed), which no thread of it takes by the default action.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "test_support/platform_test_env.h"
#include "test_support/program_run.h"

namespace larkwell {
namespace {

TEST(FakeServiceProgram, EndsCleanlyAtEachTerminationSignal) {
  platform::test::TempHome home;
  const auto env = test::program_env(home.root().string() + "/p");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test::ProgramRun service({LARKWELL_FAKE_SERVICE_PATH}, env);
    auto line = service.read_line();
    ASSERT_TRUE(line) << service.error_output();
    const std::string ca_file = nlohmann::json::parse(*line)["caFile"];
    EXPECT_TRUE(std::filesystem::exists(ca_file));
    EXPECT_EQ(test::threads_taking_termination_signals(service.pid()), std::vector<std::string>{});
    service.send_signal(signal);
    EXPECT_EQ(service.wait(), 0) << service.error_output();
    EXPECT_FALSE(std::filesystem::exists(ca_file));
  }
}

}  // namespace
}  // namespace larkwell
