#include "safe_exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/test_support/processes.h"
#include "platform/headless/headless_client.h"
#include "platform/xdg_services.h"
#include "roles.h"
#include "test_support/program_fixture.h"

namespace larkwell {
namespace {

using platform::Json;

TEST(SafeExitPid, DecimalFrom1To32Bits) {
  EXPECT_EQ(parse_installer_pid("4242"), 4242u);
  EXPECT_EQ(parse_installer_pid("+4242"), 4242u);
  EXPECT_EQ(parse_installer_pid("4294967295"), 4294967295u);
  for (const char* bad : {"0", "-1", "4294967296", " 42", "42 ", "", "+", "++4", "0x10", "99999999999"}) {
    EXPECT_EQ(parse_installer_pid(bad), std::nullopt) << bad;
  }
}

class SafeExitTest : public testing::ProgramTest {
 protected:
  SafeExitTest() : installer(platform::testing::Child::start({"sleep", "600"}, false, {}, true)) {}
  bool send(const std::vector<std::string>& args) {
    auto consumed = running.app().run_on_window_thread(
        [&] { return handle_safe_exit_request(running.app(), args, "/"); });
    return consumed.value_or(false);
  }
  std::vector<std::string> request_args(const std::string& pid) const { return {self, kSafeExitSwitch, pid}; }
  platform::HttpAnswer reply(const std::string& id, const std::string& status) {
    return client.invoke("larkwell_safe_exit_reply", {{"requestId", id}, {"status", status}});
  }

  platform::testing::Child installer;
  std::string self = platform::current_program_path()->string();
  std::string pid = std::to_string(installer.pid());
};

TEST_F(SafeExitTest, OnlyTheExactCommandLineOfThisProgramIsARequest) {
  auto events = client.events("main");
  EXPECT_FALSE(send({self, "--autostart"}));
  const std::vector<std::vector<std::string>> ignored = {
      {self, kSafeExitSwitch},
      {self, kSafeExitSwitch, pid, "x"},
      {self, "x", kSafeExitSwitch},
      {self, kSafeExitSwitch, "0"},
      {self, kSafeExitSwitch, "-" + pid},
      {self, kSafeExitSwitch, " " + pid},
      {self, kSafeExitSwitch, ""},
      {self, kSafeExitSwitch, std::to_string(::getpid())},
      {"/bin/sh", kSafeExitSwitch, pid},
      {self, kSafeExitSwitch, "4294967295"},  // no such process
  };
  for (const auto& args : ignored) EXPECT_TRUE(send(args)) << args.back();
  EXPECT_EQ(client.invoke("larkwell_safe_exit_pending").body, Json(nullptr));
  EXPECT_FALSE(events->next(std::chrono::milliseconds(300)));

  EXPECT_TRUE(send(request_args("+" + pid)));
  Json pending = client.invoke("larkwell_safe_exit_pending").body;
  ASSERT_TRUE(pending.is_object()) << pending.dump();
  EXPECT_EQ(pending["requestId"].get<std::string>().size(), 36u);
  EXPECT_GT(pending["deadlineMs"].get<std::uint64_t>(), now_millis());
}

TEST_F(SafeExitTest, RepliesKeepReplaceOrDropTheRequest) {
  ASSERT_TRUE(send(request_args(pid)));
  const Json first = client.invoke("larkwell_safe_exit_pending").body;
  ASSERT_TRUE(send(request_args(pid)));
  const Json second = client.invoke("larkwell_safe_exit_pending").body;
  ASSERT_TRUE(first.is_object() && second.is_object());
  const std::string old_id = first["requestId"], id = second["requestId"];
  EXPECT_NE(old_id, id);

  EXPECT_EQ(reply(old_id, "ready").body, Json("退出请求已过期，请回到安装窗口重试"));
  EXPECT_EQ(reply(id, "busy").body, Json(nullptr));
  EXPECT_EQ(reply(id, "busy").body, Json(nullptr));
  EXPECT_EQ(reply(id, "Ready").body, Json("退出回执无效"));
  EXPECT_EQ(client.invoke("larkwell_safe_exit_pending").body, second);
  EXPECT_EQ(reply(id, "blocked").body, Json(nullptr));
  EXPECT_EQ(reply(id, "ready").body, Json("退出请求已取消，请回到安装窗口重试"));
  EXPECT_TRUE(running.running());

  // The installer ends: the request goes with it.
  ASSERT_TRUE(send(request_args(pid)));
  const Json third = client.invoke("larkwell_safe_exit_pending").body;
  ASSERT_TRUE(third.is_object());
  installer = platform::testing::Child();
  // Dropped by its watcher or by this query, whichever looks first.
  EXPECT_EQ(client.invoke("larkwell_safe_exit_pending").body, Json(nullptr));
  EXPECT_EQ(reply(third["requestId"], "ready").body, Json("退出请求已取消，请回到安装窗口重试"));
  EXPECT_TRUE(running.running());
}

TEST_F(SafeExitTest, ReadyEndsTheProgramWithCodeZero) {
  ASSERT_TRUE(send(request_args(pid)));
  const Json pending = client.invoke("larkwell_safe_exit_pending").body;
  ASSERT_TRUE(pending.is_object());
  EXPECT_EQ(reply(pending["requestId"], "ready").body, Json(nullptr));
  EXPECT_EQ(running.exited_within(std::chrono::seconds(60)), 0);
}

}  // namespace
}  // namespace larkwell
