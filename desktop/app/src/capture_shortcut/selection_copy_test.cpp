// Borrowing the clipboard to copy the selection of the program in front: the trigger key names,
// the terminal test, the settle rule, the snapshot's budget and the whole copy on the headless
// host, whose clipboard and program in front the tests play.

#include "capture_shortcut/selection_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kit/app_context.h"
#include "kit/copy_lock.h"
#include "platform/headless/in_process.h"
#include "shell/program.h"
#include "test_support/platform_test_env.h"

namespace larkwell::capture {
namespace {

using platform::InMemoryClipboard;
using Targets = std::vector<InMemoryClipboard::Target>;

TEST(TriggerKey, NamesAreReadByTheirTables) {
  struct Case {
    std::string_view name;
    std::optional<std::uint16_t> code;
  };
  const Case cases[] = {
      {"ControlLeft", 0xA2},
      {"controlleft", 0xA2},
      {"CTRLLEFT", 0xA2},
      {"right_alt", 0xA5},
      {"Mouse-Middle", 0x04},
      {"XButton2", 0x06},
      {"Space", 0x20},
      {"space", std::nullopt},
      {"KeyA", 0x41},
      {"keyZ", 0x5A},
      {"Keya", std::nullopt},
      {"Digit7", 0x37},
      {"F05", 0x74},
      {"F+5", 0x74},
      {"f24", 0x87},
      {"F25", std::nullopt},
      {"F", std::nullopt},
      {"F+", std::nullopt},
      {"F-5", std::nullopt},
      {"F0", std::nullopt},
      {"Numpad3", 0x63},
      {"numpad3", std::nullopt},
      {"NumpadEnter", 0x0D},
      {"Backquote", 0xC0},
      {"Escape", std::nullopt},
      {"Tab", std::nullopt},
      {"CapsLock", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto key = parse_trigger_key(c.name);
    EXPECT_EQ(key ? std::optional<std::uint16_t>(key->code) : std::nullopt, c.code) << c.name;
  }
  // The release wait tests the key's X symbol; a mouse button has none.
  EXPECT_EQ(parse_trigger_key("KeyQ"), (TriggerKey{0x51, 'q'}));
  EXPECT_EQ(parse_trigger_key("F5"), (TriggerKey{0x74, 0xffc2}));
  EXPECT_EQ(parse_trigger_key("ctrlright"), (TriggerKey{0xA3, 0xffe4}));
  EXPECT_EQ(parse_trigger_key("mouse-1"), (TriggerKey{0x05, 0}));
}

TEST(TerminalWindow, ClassOrProgramNamesATerminal) {
  struct Case {
    std::string app;
    std::string window_class;
    bool terminal;
  };
  const Case cases[] = {
      {"xterm", "XTerm", true},
      {"gnome-terminal-server", "Gnome-terminal", true},
      {"konsole", "", true},
      {"", "kitty", true},
      {"alacritty", "Alacritty", true},
      {"wezterm-gui", "org.wezfurlong.wezterm", true},
      {"gedit", "Gedit", false},
      {"firefox-esr", "firefox-esr", false},
      {"", "", false},
      {"st-256color", "", true},
  };
  for (const Case& c : cases) {
    platform::ForegroundWindow w;
    w.app = c.app;
    w.window_class = c.window_class;
    EXPECT_EQ(is_terminal_window(w), c.terminal) << c.app << " / " << c.window_class;
  }
}

TEST(SettleClipboard, OnlyTheTargetsOwnChangeIsPutBack) {
  using O = ClipboardRestoreOutcome;
  struct Case {
    const char* name;
    std::uint64_t now;
    bool owned;
    bool snapshot;
    O outcome;
    bool restores;
    std::string_view want;
  };
  const SettleMessages texts{"base", "failed", "changed"};
  const Case cases[] = {
      {"unchanged: nothing to put back", 7, true, true, O::Restored, false, "base"},
      {"another program wrote: its content stays", 8, false, true, O::Restored, false, "base"},
      {"no snapshot: nothing to put back", 8, true, false, O::Restored, false, "base"},
      {"put back", 8, true, true, O::Restored, true, "base"},
      {"putting back failed", 8, true, true, O::Failed, true, "failed"},
      {"changed again before the restore", 8, true, true, O::Changed, true, "changed"},
  };
  for (const Case& c : cases) {
    bool restored = false;
    std::optional<ClipboardSnapshot> snapshot;
    if (c.snapshot) snapshot = ClipboardSnapshot{{{"UTF8_STRING", "mine"}}};
    const std::string got = settle_clipboard(
        c.now, 7, c.owned, std::move(snapshot),
        [&](ClipboardSnapshot s) {
          restored = true;
          EXPECT_EQ(s.formats.size(), 1u) << c.name;
          return c.outcome;
        },
        texts);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(restored, c.restores) << c.name;
  }
}

class SelectionCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(running.build_result().ok()) << running.build_result().message(); }

  InMemoryClipboard& clipboard() { return running.app().in_memory_clipboard(); }
  platform::SimulatedDesktopInput& desktop() { return running.app().simulated_desktop_input(); }

  // A program in front: what it has selected (its primary selection) and what it copies at Ctrl+C.
  void front(std::string selection, std::optional<std::string> copies, std::string app = "gedit") {
    platform::SimulatedDesktopInput::Front f;
    f.window = {5000, kTarget, "文稿", std::move(app), {}};
    f.selection = std::move(selection);
    f.copies = std::move(copies);
    desktop().set_front(std::move(f));
  }
  Result<CopiedSelection> copy() { return copy_foreground_selection(running.app(), "KeyQ", 5000, kTarget); }

  static constexpr pid_t kTarget = 4321;
  // A runtime folder of its own: the copy lock is not shared with tests running beside it.
  platform::test::TempHome home;
  const Targets users = {{"UTF8_STRING", "用户原来的内容"}, {"text/html", "<b>mine</b>"}, {"x-empty", ""}};
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
};

TEST_F(SelectionCopyTest, TheSnapshotKeepsEveryFormatWithinItsBudget) {
  constexpr std::size_t kBudget = kClipboardSnapshotBudget;
  struct Case {
    const char* name;
    Targets targets;
    std::set<std::string> failing;
    std::string want;  // empty: taken
  };
  const Case cases[] = {
      {"an empty clipboard", {}, {}, ""},
      {"one format of exactly the budget", {{"x-big", std::string(kBudget, 'a')}}, {}, ""},
      {"one byte more",
       {{"x-big", std::string(kBudget + 1, 'a')}},
       {},
       "clipboard data exceeds snapshot limit: x-big"},
      {"the budget spent, the next format is over",
       {{"UTF8_STRING", std::string(kBudget, 'a')}, {"x-next", "b"}},
       {},
       "clipboard data exceeds snapshot limit: x-next"},
      {"the budget spent, an empty format still fits",
       {{"UTF8_STRING", std::string(kBudget, 'a')}, {"x-empty", ""}},
       {},
       ""},
      {"two formats of 20 MiB",
       {{"a", std::string(20 << 20, 'a')}, {"b", std::string(20 << 20, 'b')}},
       {},
       "clipboard data exceeds snapshot limit: b"},
      {"a format that does not answer",
       {{"UTF8_STRING", "t"}, {"image/png", "p"}},
       {"image/png"},
       "clipboard data unavailable: image/png"},
      {"an owner that lists nothing", {{"UTF8_STRING", "t"}}, {"TARGETS"}, "clipboard formats unavailable"},
  };
  for (const Case& c : cases) {
    clipboard().set(c.targets, c.failing);
    auto snapshot = snapshot_clipboard(running.app(), clipboard().change_count());
    if (c.want.empty()) {
      ASSERT_TRUE(snapshot.ok()) << c.name << ": " << snapshot.message();
      ASSERT_EQ(snapshot->formats.size(), c.targets.size()) << c.name;
      for (std::size_t i = 0; i < c.targets.size(); ++i) {
        EXPECT_EQ(snapshot->formats[i].name, c.targets[i].name) << c.name;
        EXPECT_EQ(snapshot->formats[i].bytes.size(), c.targets[i].bytes.size()) << c.name;
      }
    } else {
      ASSERT_FALSE(snapshot.ok()) << c.name;
      EXPECT_EQ(snapshot.message(), c.want) << c.name;
    }
  }
  clipboard().set(users);
  auto late = snapshot_clipboard(running.app(), clipboard().change_count() - 1);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.message(), "clipboard changed before snapshot");
}

TEST_F(SelectionCopyTest, TheRestorePutsEveryFormatBackUnlessAnotherProgramWrote) {
  clipboard().set(users, {}, 999);
  auto snapshot = snapshot_clipboard(running.app(), clipboard().change_count());
  ASSERT_TRUE(snapshot.ok()) << snapshot.message();
  clipboard().set({{"UTF8_STRING", "copied"}}, {}, kTarget);
  const std::uint64_t after_copy = clipboard().change_count();

  EXPECT_EQ(restore_clipboard(running.app(), *snapshot, after_copy + 1), ClipboardRestoreOutcome::Changed);
  EXPECT_EQ(clipboard().content().front().bytes, "copied");
  clipboard().fail_writes("refused");
  EXPECT_EQ(restore_clipboard(running.app(), *snapshot, after_copy), ClipboardRestoreOutcome::Failed);
  clipboard().fail_writes(std::nullopt);
  EXPECT_EQ(restore_clipboard(running.app(), *snapshot, after_copy), ClipboardRestoreOutcome::Restored);
  ASSERT_EQ(clipboard().content().size(), users.size());
  for (std::size_t i = 0; i < users.size(); ++i) {
    EXPECT_EQ(clipboard().content()[i].name, users[i].name);
    EXPECT_EQ(clipboard().content()[i].bytes, users[i].bytes);
  }
  EXPECT_EQ(clipboard().owner_process(), ::getpid());

  // An empty snapshot empties the clipboard.
  EXPECT_EQ(restore_clipboard(running.app(), ClipboardSnapshot{}, clipboard().change_count()),
            ClipboardRestoreOutcome::Restored);
  EXPECT_TRUE(clipboard().content().empty());
}

TEST_F(SelectionCopyTest, ThePrimarySelectionComesFirstAndLeavesTheClipboardAlone) {
  clipboard().set(users, {}, 999);
  const std::uint64_t count = clipboard().change_count();
  front("选中的文字", "复制的文字");
  auto copied = copy();
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(copied->capture.captured_text, "选中的文字");
  EXPECT_EQ(desktop().copy_keystrokes(), 0);
  EXPECT_EQ(clipboard().change_count(), count);
}

TEST_F(SelectionCopyTest, WithoutPrimaryTextCtrlCIsBorrowedAndTheClipboardPutBack) {
  clipboard().set(users, {}, 999);
  front("", "后天上午交报告");
  auto copied = copy();
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(copied->capture.captured_text, "后天上午交报告");
  EXPECT_EQ(copied->restore_notice, std::nullopt);
  EXPECT_EQ(desktop().copy_keystrokes(), 1);
  ASSERT_EQ(clipboard().content().size(), users.size());
  EXPECT_EQ(clipboard().content()[0].bytes, "用户原来的内容");
  EXPECT_EQ(clipboard().content()[1].bytes, "<b>mine</b>");

  // Too long a primary selection goes the clipboard way too.
  front(std::string(8001, 'x'), "短的");
  copied = copy();
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(copied->capture.captured_text, "短的");
  EXPECT_EQ(clipboard().content()[0].bytes, "用户原来的内容");
}

// A process of /bin/sleep, once it runs that program.
pid_t start_sleeper() {
  pid_t pid = 0;
  char name[] = "sleep";
  char seconds[] = "120";
  char* argv[] = {name, seconds, nullptr};
  if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe.filename() == "sleep") return pid;
    if (std::chrono::steady_clock::now() > deadline) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(SelectionCopyTest, OnlyTheTargetsProgramMayHaveWrittenTheCopy) {
  const pid_t target = start_sleeper();
  const pid_t sibling = start_sleeper();
  ASSERT_GT(target, 0);
  ASSERT_GT(sibling, 0);
  pid_t owner = sibling;
  desktop().on_copy([&](const platform::ForegroundWindow&, const std::string& text) {
    clipboard().set({{"UTF8_STRING", text}}, {}, owner);
  });
  clipboard().set(users, {}, 999);
  platform::SimulatedDesktopInput::Front f;
  f.window = {5000, target, "", "sleep", {}};
  f.copies = "同一个程序的另一个进程";
  desktop().set_front(f);
  // Another process of the same program file counts as the target's.
  auto copied = copy_foreground_selection(running.app(), "KeyQ", 5000, target);
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(copied->capture.captured_text, "同一个程序的另一个进程");
  EXPECT_EQ(clipboard().content()[0].bytes, "用户原来的内容");

  owner = ::getpid();
  f.copies = "别的程序";
  desktop().set_front(f);
  copied = copy_foreground_selection(running.app(), "KeyQ", 5000, target);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.message(), "剪贴板内容已被其他程序更改，为保护新内容已停止整理");
  EXPECT_EQ(clipboard().content()[0].bytes, "别的程序");

  for (pid_t pid : {target, sibling}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

TEST_F(SelectionCopyTest, AFailedCopyLeavesTheClipboardAsItWas) {
  struct Case {
    const char* name;
    std::string app;
    std::optional<std::string> copies;
    std::vector<std::uint32_t> held;
    int accepted;
    std::string want;
    int keystrokes;
  };
  const Case cases[] = {
      {"a terminal never gets Ctrl+C", "xterm", "文字", {}, 4, "终端窗口中请先用鼠标选中文字，再按快捷键", 0},
      {"the shortcut still held after the wait",
       "gedit",
       "文字",
       {'q'},
       4,
       "未能复制所选内容，请重新选择后重试",
       0},
      {"the program ignores Ctrl+C",
       "gedit",
       std::nullopt,
       {},
       4,
       "没有检测到新复制的内容，请先选中文字或图片",
       1},
      {"the keystroke taken in part", "gedit", std::nullopt, {}, 2, "未能复制所选内容，请重新选择后重试", 1},
  };
  for (const Case& c : cases) {
    clipboard().set(users, {}, 999);
    const int typed = desktop().copy_keystrokes();
    desktop().hold_keys(c.held);
    desktop().accept_events(c.accepted);
    front("", c.copies, c.app);
    auto copied = copy();
    ASSERT_FALSE(copied.ok()) << c.name;
    EXPECT_EQ(copied.message(), c.want) << c.name;
    EXPECT_EQ(desktop().copy_keystrokes() - typed, c.keystrokes) << c.name;
    ASSERT_EQ(clipboard().content().size(), users.size()) << c.name;
    EXPECT_EQ(clipboard().content()[0].bytes, "用户原来的内容") << c.name;
  }
  // Ctrl and C went down: C is let go first, then Ctrl.
  EXPECT_EQ(desktop().released_keys(), (std::vector<std::uint32_t>{'c', 0xffe3}));

  // The target's copy arrives though the keystroke counts as failed: the clipboard is put back.
  desktop().hold_keys({});
  desktop().accept_events(3);
  front("", "半截");
  auto copied = copy();
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.message(), "未能复制所选内容，请重新选择后重试");
  EXPECT_EQ(clipboard().content()[0].bytes, "用户原来的内容");
}

TEST_F(SelectionCopyTest, TheTargetIsCheckedBeforeTheClipboardIsTouched) {
  clipboard().set(users, {}, 999);
  const std::uint64_t count = clipboard().change_count();
  front("", "文字");
  struct Case {
    std::string key;
    std::uint64_t window;
    pid_t process;
    std::string want;
  };
  const Case cases[] = {
      {"Escape", 5000, kTarget, "快捷键按键无法识别，请重新设置快捷键"},
      {"KeyQ", 5000, kTarget + 1, "选区所在程序已关闭或发生变化，请重新选择后重试"},
      {"KeyQ", 5001, ::getpid(), "请先切换到要整理内容的程序，再按快捷键"},
      {"KeyQ", 5001, kTarget, "按下快捷键后当前程序已切换，未复制内容，请重新选择后重试"},
  };
  for (const Case& c : cases) {
    auto copied = copy_foreground_selection(running.app(), c.key, c.window, c.process);
    ASSERT_FALSE(copied.ok()) << c.key;
    EXPECT_EQ(copied.message(), c.want) << c.key << " " << c.window;
  }
  EXPECT_EQ(desktop().copy_keystrokes(), 0);
  EXPECT_EQ(clipboard().change_count(), count);

  // Another borrowing of the clipboard is under way.
  auto other = selection::acquire_selection_copy_mutex();
  ASSERT_TRUE(other.ok());
  std::string refused;
  std::thread([&] { refused = copy().message(); }).join();
  EXPECT_EQ(refused, "正在获取选中文字，请稍后再试");
}

}  // namespace
}  // namespace larkwell::capture
