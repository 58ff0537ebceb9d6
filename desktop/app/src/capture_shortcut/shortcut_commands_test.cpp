// The capture shortcut on the headless host: the setting file read at start-up, saving, replacing
// and clearing with the hot-key service's refusals rolled back, recording, and the capture request
// that a press raises, from the hot-key service and from the program's own input hooks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "kit/app_context.h"
#include "platform/headless/in_process.h"
#include "platform/paths.h"
#include "shell/program.h"
#include "test_support/platform_test_env.h"

namespace larkwell::capture {
namespace {

namespace fs = std::filesystem;
using platform::Json;

fs::path setting_file() {
  auto folder = platform::app_config_dir(build_app_context().identifier);
  EXPECT_TRUE(folder.ok());
  return *folder / "selection-shortcut.txt";
}

void write_setting(const std::string& content) {
  fs::create_directories(setting_file().parent_path());
  std::ofstream(setting_file(), std::ios::binary) << content;
}

std::string read_setting() {
  auto content = read_file(setting_file());
  return content ? *content : std::string("<missing>");
}

Json status(std::optional<std::string> shortcut, bool active, std::optional<std::string> error) {
  return {{"shortcut", shortcut ? Json(*shortcut) : Json(nullptr)},
          {"active", active},
          {"error", error ? Json(*error) : Json(nullptr)}};
}

class Running {
 public:
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();
  std::unique_ptr<platform::HeadlessClient::Events> events = client.events("main");

  Json get() { return client.invoke("larkwell_selection_shortcut_get").body; }
  platform::HttpAnswer set(Json shortcut) {
    return client.invoke("larkwell_selection_shortcut_set", {{"shortcut", shortcut}});
  }
  platform::HttpAnswer record(bool active) {
    return client.invoke("larkwell_selection_shortcut_capture_set", {{"active", active}});
  }
  std::set<std::string> registered() { return running.app().in_memory_hot_keys().registered(); }

  // The next event of one of these names; a sentinel emitted after the action under test bounds
  // the wait for one that must not come.
  std::optional<std::pair<std::string, Json>> next_of(std::initializer_list<std::string> names) {
    for (;;) {
      auto event = events->next();
      if (!event) return std::nullopt;
      for (const std::string& name : names) {
        if (event->first == name) return event;
      }
    }
  }
  void expect_no_request() {
    // The hooks handle what is played on a thread of their own: the sentinel fences only what
    // they have handled.
    ASSERT_TRUE(running.app().simulated_desktop_input().hooks_played(std::chrono::seconds(30)));
    ASSERT_TRUE(running.app().emit("test-sentinel", nullptr).ok());
    auto event = next_of({"larkwell-selection-shortcut-request", "test-sentinel"});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->first, "test-sentinel") << event->second.dump();
  }
  Json next_request() {
    auto event = next_of({"larkwell-selection-shortcut-request"});
    return event ? event->second : Json("no request");
  }
  bool play(platform::RawInput input) { return running.app().simulated_desktop_input().play(input); }
  static platform::RawInput button(int number, bool down) {
    platform::RawInput input;
    input.kind = platform::RawInput::Kind::button;
    input.button = number;
    input.down = down;
    return input;
  }
};

class ShortcutCommandsTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
};

TEST_F(ShortcutCommandsTest, StartUpReadsTheSettingFile) {
  const std::string prefix = "快捷键注册失败，可能已被系统或其他程序占用：";
  struct Case {
    std::optional<std::string> file;
    Json want;
    std::set<std::string> registered;
  };
  const Case cases[] = {
      {std::nullopt, status(std::nullopt, false, std::nullopt), {}},
      {"", status(std::nullopt, false, std::nullopt), {}},
      {"\n", status(std::nullopt, false, std::nullopt), {}},
      {" \r\n\t", status(std::nullopt, false, std::nullopt), {}},
      {"\nControlLeft+KeyQ\n", status("ControlLeft+KeyQ", true, std::nullopt), {"control+KeyQ"}},
      {"Foo", status("Foo", false, prefix + "这个按键目前不受支持"), {}},
      {"\xff\xfe", Json("read failure"), {}},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove_all(setting_file().parent_path(), ec);
    if (c.file) write_setting(*c.file);
    Running app;
    ASSERT_TRUE(app.running.build_result().ok());
    const Json got = app.get();
    if (c.want == Json("read failure")) {
      EXPECT_EQ(got.at("shortcut"), nullptr);
      EXPECT_EQ(got.at("active"), false);
      EXPECT_TRUE(got.at("error").get<std::string>().starts_with("读取快捷键设置失败：")) << got.dump();
    } else {
      EXPECT_EQ(got, c.want) << c.file.value_or("<no file>");
    }
    EXPECT_EQ(app.registered(), c.registered);
  }
}

TEST_F(ShortcutCommandsTest, SavingRegistersFirstWithdrawsSecondAndRollsBackRefusals) {
  Running app;
  ASSERT_TRUE(app.events->connected());

  auto saved = app.set("  ControlLeft+AltLeft+KeyQ ");
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_EQ(saved.body, status("ControlLeft+AltLeft+KeyQ", true, std::nullopt));
  EXPECT_EQ(app.registered(), (std::set<std::string>{"control+alt+KeyQ"}));
  EXPECT_EQ(read_setting(), "ControlLeft+AltLeft+KeyQ");

  // The same text again touches neither the service nor the file.
  fs::remove(setting_file());
  EXPECT_EQ(app.set("ControlLeft+AltLeft+KeyQ").body, status("ControlLeft+AltLeft+KeyQ", true, std::nullopt));
  EXPECT_FALSE(fs::exists(setting_file()));

  EXPECT_EQ(app.set("ControlLeft+ShiftLeft+KeyK").body,
            status("ControlLeft+ShiftLeft+KeyK", true, std::nullopt));
  EXPECT_EQ(app.registered(), (std::set<std::string>{"control+shift+KeyK"}));
  EXPECT_EQ(read_setting(), "ControlLeft+ShiftLeft+KeyK");

  // Refusals change nothing.
  app.running.app().in_memory_hot_keys().hold_elsewhere("control+KeyM");
  struct Refused {
    const char* text;
    bool prefix_only;
    const char* message;
  };
  for (const Refused& r :
       {Refused{"Foo", false, "这个按键目前不受支持"},
        Refused{"ControlLeft+KeyM", true, "快捷键注册失败，可能已被系统或其他程序占用："}}) {
    auto refused = app.set(r.text);
    EXPECT_EQ(refused.status, 422) << r.text;
    if (r.prefix_only) {
      EXPECT_TRUE(refused.body.get<std::string>().starts_with(r.message)) << refused.body.dump();
    } else {
      EXPECT_EQ(refused.body, r.message);
    }
    EXPECT_EQ(app.get(), status("ControlLeft+ShiftLeft+KeyK", true, std::nullopt));
    EXPECT_EQ(app.registered(), (std::set<std::string>{"control+shift+KeyK"}));
    EXPECT_EQ(read_setting(), "ControlLeft+ShiftLeft+KeyK");
  }

  // A file that cannot be written: the new accelerator is withdrawn, the old one put back.
  fs::remove(setting_file());
  fs::create_directory(setting_file());
  auto unwritable = app.set("ControlLeft+KeyJ");
  EXPECT_EQ(unwritable.status, 422);
  EXPECT_TRUE(unwritable.body.get<std::string>().starts_with("保存快捷键失败：")) << unwritable.body.dump();
  EXPECT_EQ(app.registered(), (std::set<std::string>{"control+shift+KeyK"}));
  EXPECT_EQ(app.get(), status("ControlLeft+ShiftLeft+KeyK", true, std::nullopt));
  fs::remove(setting_file());

  // Clearing withdraws it and leaves an empty file.
  EXPECT_EQ(app.set(nullptr).body, status(std::nullopt, false, std::nullopt));
  EXPECT_TRUE(app.registered().empty());
  EXPECT_EQ(read_setting(), "");
  EXPECT_EQ(app.set("   ").body, status(std::nullopt, false, std::nullopt));
}

TEST_F(ShortcutCommandsTest, APressNamesTheMainKeyAndTheWindowInFront) {
  Running app;
  ASSERT_TRUE(app.events->connected());
  ASSERT_EQ(app.set("ControlLeft+ShiftLeft+KeyK").status, 200);

  ASSERT_EQ(app.client
                .put("/host/foreground",
                     {{"app", "gedit"}, {"pid", 4242}, {"title", "笔记"}, {"selection", "明天开会"}})
                .status,
            200);
  ASSERT_EQ(app.client.post("/host/shortcut", {{"accelerator", "control+shift+KeyK"}}).status, 200);
  EXPECT_EQ(app.next_request(),
            (Json{{"keyCode", "KeyK"}, {"targetWindow", "4194305"}, {"targetProcessId", 4242}}));

  ASSERT_EQ(app.client.put("/host/foreground", Json::object()).status, 200);
  ASSERT_EQ(app.client.post("/host/shortcut", {{"accelerator", "control+shift+KeyK"}}).status, 200);
  EXPECT_EQ(app.next_request(),
            (Json{{"keyCode", "KeyK"}, {"targetWindow", nullptr}, {"targetProcessId", nullptr}}));
  EXPECT_EQ(app.client.post("/host/shortcut", {{"accelerator", "control+KeyZ"}}).status, 404);

  // Recording withdraws the shortcut until it ends; asking twice changes nothing.
  ASSERT_EQ(app.record(true).status, 200);
  EXPECT_EQ(app.record(true).body, nullptr);
  EXPECT_TRUE(app.registered().empty());
  EXPECT_EQ(app.client.post("/host/shortcut", {{"accelerator", "control+shift+KeyK"}}).status, 404);
  ASSERT_EQ(app.record(false).status, 200);
  EXPECT_EQ(app.record(false).body, nullptr);
  EXPECT_EQ(app.registered(), (std::set<std::string>{"control+shift+KeyK"}));

  // A refused restore leaves the shortcut saved but not active.
  ASSERT_EQ(app.record(true).status, 200);
  app.running.app().in_memory_hot_keys().hold_elsewhere("control+shift+KeyK");
  auto restored = app.record(false);
  EXPECT_EQ(restored.body, "快捷键恢复失败，请重新设置");
  const Json after = app.get();
  EXPECT_EQ(after.at("active"), false);
  EXPECT_TRUE(
      after.at("error").get<std::string>().starts_with("快捷键注册失败，可能已被系统或其他程序占用："));
}

TEST_F(ShortcutCommandsTest, TheInputHooksWatchMouseButtonsAndCatchThemWhileRecording) {
  Running app;
  ASSERT_TRUE(app.events->connected());
  ASSERT_EQ(app.set("ControlLeft+KeyQ").status, 200);
  ASSERT_EQ(app.client.put("/host/foreground", {{"app", "gedit"}, {"pid", 7}, {"window", 99}}).status, 200);

  auto saved = app.set("XButton1");
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_EQ(saved.body, status("XButton1", true, std::nullopt));
  EXPECT_TRUE(app.registered().empty());

  ASSERT_TRUE(app.play(Running::button(8, true)));
  ASSERT_TRUE(app.play(Running::button(8, false)));
  EXPECT_EQ(app.next_request(),
            (Json{{"keyCode", "XButton1"}, {"targetWindow", "99"}, {"targetProcessId", 7}}));
  // Other buttons do nothing.
  ASSERT_TRUE(app.play(Running::button(1, true)));
  ASSERT_TRUE(app.play(Running::button(1, false)));
  ASSERT_TRUE(app.play(Running::button(9, true)));
  ASSERT_TRUE(app.play(Running::button(9, false)));
  app.expect_no_request();

  // While recording the middle button is caught once a press.
  ASSERT_EQ(app.record(true).status, 200);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(app.play(Running::button(2, true)));
    ASSERT_TRUE(app.play(Running::button(2, false)));
    auto captured = app.next_of({"larkwell-selection-shortcut-captured"});
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->second, (Json{{"code", "MButton"}}));
  }
  // The saved button itself is caught too, instead of starting a capture.
  ASSERT_TRUE(app.play(Running::button(8, true)));
  ASSERT_TRUE(app.play(Running::button(8, false)));
  auto caught = app.next_of({"larkwell-selection-shortcut-request", "larkwell-selection-shortcut-captured"});
  ASSERT_TRUE(caught);
  EXPECT_EQ(*caught,
            (std::pair<std::string, Json>{"larkwell-selection-shortcut-captured", {{"code", "XButton1"}}}));
  ASSERT_EQ(app.record(false).status, 200);
  ASSERT_TRUE(app.play(Running::button(8, true)));
  ASSERT_TRUE(app.play(Running::button(8, false)));
  auto event = app.next_of({"larkwell-selection-shortcut-request", "larkwell-selection-shortcut-captured"});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, "larkwell-selection-shortcut-request");
  EXPECT_EQ(event->second.at("keyCode"), "XButton1");
}

TEST_F(ShortcutCommandsTest, AFailedHookInstallationIsReportedAndTheNextSaveTriesAgain) {
  Running app;
  app.running.app().simulated_desktop_input().fail_installs("no input here");
  auto refused = app.set("XButton2");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, "键盘快捷键钩子安装失败：no input here");
  EXPECT_EQ(app.get(), status(std::nullopt, false, std::nullopt));
  EXPECT_EQ(read_setting(), "<missing>");

  app.running.app().simulated_desktop_input().fail_installs(std::nullopt);
  EXPECT_EQ(app.set("XButton2").body, status("XButton2", true, std::nullopt));
}

}  // namespace
}  // namespace larkwell::capture
