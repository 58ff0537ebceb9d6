// The safe exit between two real copies of larkwell-desktop: an installer (here a sleeping
// process) has the second copy hand its request to the running one.
#include <gtest/gtest.h>

#include "kit/commands.h"
#include "platform/headless/headless_client.h"
#include "platform/linux/test_support/processes.h"
#include "platform/runner/runner.h"
#include "platform/single_instance.h"
#include "shell/roles.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_run.h"
#include "updates/safe_exit.h"

namespace larkwell {
namespace {

using platform::Json;
using test::ProgramRun;
using test::read_ready;

// The program's start sends the page events of its own (the feedback's unread count among them),
// later on a loaded machine; only what a safe exit request sends counts here.
std::optional<std::pair<std::string, Json>> next_safe_exit_event(platform::HeadlessClient::Events& events,
                                                                 std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto event = events.next(left);
    if (!event || event->first == kSafeExitRequestEvent || event->first == kSystemErrorEvent) return event;
  }
}

class SafeExitProgramTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
  std::string root = home.root().string() + "/p";
  std::map<std::string, std::string> env = test::program_env(root);
  platform::testing::Child installer = platform::testing::Child::start({"sleep", "600"}, false, {}, true);
};

TEST_F(SafeExitProgramTest, TheClientHandsTheRequestOverAndTheProgramExitsWhenReady) {
  ProgramRun program({test::desktop_program()}, env);
  auto ready = read_ready(program);
  ASSERT_TRUE(ready) << program.error_output();
  platform::HeadlessClient client(ready->port, ready->token);
  auto events = client.events("main");

  // A process that is not this program is refused by the socket, whatever it sends.
  const std::string pid = std::to_string(installer.pid());
  const std::filesystem::path socket = root + "/runtime/com.ostrel.todo.instance";
  ASSERT_TRUE(std::filesystem::exists(socket));
  (void)platform::claim_single_instance(socket, {{test::desktop_program(), kSafeExitSwitch, pid}, "/"});
  EXPECT_FALSE(next_safe_exit_event(*events, std::chrono::milliseconds(500)))
      << "the test program is not larkwell-desktop";

  ProgramRun client_mode({test::desktop_program(), kSafeExitSwitch, pid}, env);
  EXPECT_EQ(client_mode.wait(), 0);
  EXPECT_FALSE(client_mode.read_line(std::chrono::milliseconds(50))) << "no window, no host";

  auto event = next_safe_exit_event(*events, std::chrono::seconds(30));
  ASSERT_TRUE(event) << program.error_output();
  EXPECT_EQ(event->first, kSafeExitRequestEvent);
  const std::string id = event->second["requestId"];
  EXPECT_EQ(client.invoke("larkwell_safe_exit_pending").body, event->second);
  EXPECT_EQ(client.invoke("larkwell_safe_exit_reply", {{"requestId", id}, {"status", "busy"}}).body,
            Json(nullptr));
  EXPECT_FALSE(program.wait(std::chrono::milliseconds(100)));
  EXPECT_EQ(client.invoke("larkwell_safe_exit_reply", {{"requestId", id}, {"status", "ready"}}).status, 200);
  EXPECT_EQ(program.wait(), 0);
}

}  // namespace
}  // namespace larkwell
