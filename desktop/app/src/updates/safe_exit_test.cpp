#include "updates/safe_exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "floating/float_pointer.h"
#include "floating/floating.h"
#include "platform/headless/headless_client.h"
#include "platform/linux/test_support/processes.h"
#include "platform/xdg_services.h"
#include "selection_capture/selection_state.h"
#include "shell/roles.h"
#include "test_support/program_fixture.h"
#include "windows/placement_files.h"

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
  std::vector<std::string> request_args(const std::string& target) const {
    return {self, kSafeExitSwitch, target};
  }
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
  EXPECT_EQ(platform::test::events_to_fence(running.app(), *events, "main"),
            std::vector<platform::test::Event>{});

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
  const auto geometry = data_folder() / kWindowGeometryFileName;
  std::filesystem::remove(geometry);
  ASSERT_TRUE(send(request_args(pid)));
  const Json pending = client.invoke("larkwell_safe_exit_pending").body;
  ASSERT_TRUE(pending.is_object());
  EXPECT_EQ(reply(pending["requestId"], "ready").body, Json(nullptr));
  EXPECT_EQ(running.exited_within(std::chrono::seconds(60)), 0);
  // The main window's place and the diagnostics were written on the way out.
  EXPECT_TRUE(std::filesystem::exists(geometry));
  EXPECT_TRUE(std::filesystem::exists(data_folder().parent_path() / "diagnostics" / "technical-v1.json"));
}

TEST_F(SafeExitTest, WorkOpenInTheBallOrASelectionCardKeepsTheProgram) {
  platform::App& app = running.app();
  auto floating = app.try_state<FloatingState>();
  auto selection = app.try_state<selection::SelectionState>();
  ASSERT_TRUE(floating && selection);
  auto set_mode = [&](std::string_view mode) { selection->mode.lock()->value() = std::string(mode); };
  struct Case {
    const char* what;
    std::function<void()> open, close;
  } cases[] = {
      {"the ball's date setting", [&] { floating->task_edit_active.store(true); },
       [&] { floating->task_edit_active.store(false); }},
      {"a selection action", [&] { selection->busy.store(true); }, [&] { selection->busy.store(false); }},
      {"a card that generates", [&] { set_mode("generate"); }, [&] { set_mode(selection::kModeQuiet); }},
      {"a card that appends", [&] { set_mode("append"); }, [&] { set_mode(selection::kModeQuiet); }},
      {"a card that translates", [&] { set_mode("translate"); }, [&] { set_mode(selection::kModeQuiet); }},
  };
  auto events = client.events("main");
  ASSERT_TRUE(events->connected());
  for (const Case& c : cases) {
    c.open();
    // A request is refused and said so.
    ASSERT_TRUE(send(request_args(pid))) << c.what;
    EXPECT_EQ(client.invoke("larkwell_safe_exit_pending").body, Json(nullptr)) << c.what;
    std::optional<Json> said;
    while (auto e = events->next(std::chrono::seconds(60))) {
      if (e->first == "larkwell-system-error") {
        said = e->second;
        break;
      }
    }
    EXPECT_EQ(said,
              Json("还有划词卡片或浮球日期设置正在编辑或保存，请先处理，再回到安装窗口点重试。内容已保留。"))
        << c.what;
    EXPECT_EQ(selection->status.lock()->value(),
              "安装或卸载前，请先保存或关闭划词卡片和浮球日期设置，再回到安装窗口点重试")
        << c.what << ": the card's status line says so too";

    // One that came before the work was opened is dropped at the ready answer.
    c.close();
    ASSERT_TRUE(send(request_args(pid))) << c.what;
    const Json pending = client.invoke("larkwell_safe_exit_pending").body;
    ASSERT_TRUE(pending.is_object()) << c.what;
    c.open();
    EXPECT_EQ(reply(pending["requestId"], "ready").body,
              Json("请先保存或关闭划词卡片和浮球日期设置，再回到安装窗口点重试"))
        << c.what;
    EXPECT_EQ(client.invoke("larkwell_safe_exit_pending").body, Json(nullptr)) << c.what;
    c.close();
  }
  // A toolbar on screen holds nothing unsaved.
  set_mode(selection::kModeToolbar);
  ASSERT_TRUE(send(request_args(pid)));
  EXPECT_TRUE(client.invoke("larkwell_safe_exit_pending").body.is_object());
  EXPECT_TRUE(running.running());

  // The other half of the handshake: once an exit is under way the ball's date setting stays shut.
  auto safe_exit = app.try_state<SafeExitState>();
  ASSERT_TRUE(safe_exit);
  safe_exit->exiting.store(true);
  // (The router already refuses the pages' commands then; this is the ball's own check.)
  auto ball = app.window("floating");
  ASSERT_TRUE(ball);
  auto refused = app.run_on_window_thread(
      [&] { return set_float_expanded(app, *ball, true, std::nullopt, true).message(); });
  EXPECT_EQ(refused, "正在准备退出，请稍后重试");
  EXPECT_FALSE(floating->task_edit_active.load());
  safe_exit->exiting.store(false);
}

}  // namespace
}  // namespace larkwell
