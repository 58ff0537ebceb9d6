#include "capture_shortcut/shortcut_hooks.h"

#include <chrono>
#include <future>
#include <thread>

#include "capture_shortcut/shortcut_commands.h"
#include "kit/events.h"

namespace larkwell::capture {
namespace {

using platform::RawInput;

constexpr std::string_view kHooksUnfinished = "快捷键钩子安装未完成：";

void queue_message(ShortcutHooks& hooks, ShortcutHookMessage message) {
  std::lock_guard lock(hooks.queue_mutex);
  hooks.queue.push_back(std::move(message));
  hooks.queue_wake.notify_all();
}

void run_shortcut_event_thread(platform::App& app, ShortcutHooks& hooks, std::stop_token stop) {
  for (;;) {
    ShortcutHookMessage message;
    {
      std::unique_lock lock(hooks.queue_mutex);
      if (!hooks.queue_wake.wait(lock, stop, [&] { return !hooks.queue.empty(); })) return;
      message = std::move(hooks.queue.front());
      hooks.queue.pop_front();
    }
    if (message.kind == ShortcutHookMessage::Kind::captured) {
      (void)app.emit(kSelectionShortcutCapturedEvent, platform::Json{{"code", message.name}});
    } else {
      request_selection_capture(app, message.name);
    }
  }
}

// The special keys and buttons that the settings page cannot receive itself: caught while it
// records, and held until they come up.
std::optional<std::string> special_key_name(ShortcutKey key) {
  if (key == kContextMenu || key == kBrowserBack || key == kBrowserForward || key == kMButton ||
      key == kXButton1 || key == kXButton2) {
    return shortcut_key_name(key);
  }
  return std::nullopt;
}

// Step 3 of both hooks: the recording holds. True when the event is done with here.
bool handle_recording_hold(ShortcutHooks& hooks, std::atomic<std::uint32_t>& held, std::uint32_t id,
                           bool down, const std::string& name, std::optional<ShortcutHookMessage>& out) {
  const bool recording = hooks.recording.load();
  if (held.load() == id) {
    if (!down) {
      std::uint32_t expected = id;
      held.compare_exchange_strong(expected, 0);
    }
    return true;
  }
  if (down && recording) {
    std::uint32_t expected = 0;
    if (held.compare_exchange_strong(expected, id))
      out = ShortcutHookMessage{ShortcutHookMessage::Kind::captured, name};
    return true;
  }
  return recording;
}

std::optional<ShortcutHookMessage> act(const MatchResult& result, ShortcutKey key) {
  // The Alt key's release opens no menu bar on this desktop, so there is no mask key to send.
  if (result.trigger)
    return ShortcutHookMessage{ShortcutHookMessage::Kind::triggered, shortcut_key_name(key)};
  return std::nullopt;
}

std::optional<ShortcutHookMessage> handle_key(ShortcutHooks& hooks, const RawInput& input,
                                              MatcherClock::time_point now) {
  std::optional<ShortcutHookMessage> out;
  const ShortcutKey key = shortcut_key_of(input);
  if (key == kContextMenu || key == kBrowserBack || key == kBrowserForward) {
    if (handle_recording_hold(hooks, hooks.held_key, key, input.down, shortcut_key_name(key), out))
      return out;
  }
  if (hooks.recording.load()) {
    (void)hooks.matcher.run([](ShortcutChordMatcher& m) { m.reset(); });
    return out;
  }
  auto result = hooks.matcher.run(
      [&](ShortcutChordMatcher& m) { return match_shortcut_input(m, key, input.down, input.injected, now); });
  if (!result) return out;
  return act(*result, key);
}

std::optional<ShortcutHookMessage> handle_button(ShortcutHooks& hooks, const RawInput& input,
                                                 MatcherClock::time_point now) {
  std::optional<ShortcutHookMessage> out;
  if (input.injected) return out;
  const bool recording = hooks.recording.load();
  (void)hooks.matcher.run([&](ShortcutChordMatcher& m) {
    if (recording)
      m.reset();
    else if (!m.pressed.empty())
      m.spoiled = true;
  });
  if (input.kind == RawInput::Kind::motion) return out;
  const ShortcutKey key = shortcut_key_of(input);
  if (key == kLeftButton || key == kRightButton) {
    if (recording) return out;
  } else if (auto name = special_key_name(key)) {
    if (handle_recording_hold(hooks, hooks.held_button, static_cast<std::uint32_t>(input.button), input.down,
                              *name, out)) {
      return out;
    }
  } else {
    return out;
  }
  auto result = hooks.matcher.run(
      [&](ShortcutChordMatcher& m) { return match_shortcut_input(m, key, input.down, false, now); });
  if (!result) return out;
  return act(*result, key);
}

}  // namespace

ShortcutHooks& shortcut_hooks(platform::App& app) {
  auto hooks = app.try_state<ShortcutHooks>();
  if (!hooks) {
    app.manage(std::make_shared<ShortcutHooks>());
    hooks = app.try_state<ShortcutHooks>();
  }
  return *hooks;
}

void set_shortcut_chords(ShortcutHooks& hooks, const std::optional<ShortcutChord>& hook,
                         const std::optional<ShortcutChord>& hotkey) {
  (void)hooks.matcher.run([&](ShortcutChordMatcher& m) {
    m.hook_chord = hook.value_or(ShortcutChord{});
    m.hotkey_chord = hotkey.value_or(ShortcutChord{});
    m.reset();
  });
}

ShortcutKey shortcut_key_of(const RawInput& input) {
  if (input.kind != RawInput::Kind::key) {
    switch (input.button) {
      case 1:
        return kLeftButton;
      case 2:
        return kMButton;
      case 3:
        return kRightButton;
      case 8:
        return kXButton1;
      case 9:
        return kXButton2;
      default:
        return kOtherKey;
    }
  }
  const std::uint32_t s = input.keysym;
  struct Row {
    std::uint32_t keysym;
    ShortcutKey key;
  };
  static constexpr Row kRows[] = {
      {0xffe3, 0},      {0xffe4, 1},  {0xffe1, 2},  {0xffe2, 3},  {0xffe9, 4},  {0xffea, 5},
      {0xfe03, 5},      {0xffeb, 6},  {0xffec, 7},  {0x0020, 8},  {0xffe5, 9},  {0xff13, 10},
      {0xff14, 11},     {0xff63, 12}, {0xff7f, 13}, {0xff51, 14}, {0xff52, 15}, {0xff53, 16},
      {0xff54, 17},     {0xff50, 18}, {0xff57, 19}, {0xff55, 20}, {0xff56, 21}, {0xffff, 22},
      {0xff1b, 23},     {0xff09, 24}, {0xff0d, 25}, {0xff08, 26}, {0xff67, 87}, {0x1008ff26, 88},
      {0x1008ff27, 89},
  };
  for (const Row& row : kRows) {
    if (row.keysym == s) return row.key;
  }
  if (s >= 0xffbe && s <= 0xffd5) return static_cast<ShortcutKey>(27 + (s - 0xffbe));  // F1 to F24
  if (s >= 'a' && s <= 'z') return static_cast<ShortcutKey>(51 + (s - 'a'));
  if (s >= 'A' && s <= 'Z') return static_cast<ShortcutKey>(51 + (s - 'A'));
  if (s >= '0' && s <= '9') return static_cast<ShortcutKey>(77 + (s - '0'));
  return kOtherKey;
}

std::optional<ShortcutHookMessage> handle_shortcut_input(ShortcutHooks& hooks, const RawInput& input,
                                                         MatcherClock::time_point now) {
  if (input.kind == RawInput::Kind::key) return handle_key(hooks, input, now);
  return handle_button(hooks, input, now);
}

std::optional<std::string> start_shortcut_hooks(platform::App& app) {
  ShortcutHooks& hooks = shortcut_hooks(app);
  std::lock_guard start(hooks.start_lock);
  if (hooks.running.load()) return std::nullopt;
  if (!hooks.event_thread_started) {
    Status started = app.spawn_thread(
        [&app, &hooks](std::stop_token stop) { run_shortcut_event_thread(app, hooks, std::move(stop)); });
    if (!started) return "无法启动快捷键事件工作线程：" + started.message();
    hooks.event_thread_started = true;
  }
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> answered = answer->get_future();
  Status started = app.spawn_thread([&app, &hooks, answer](std::stop_token stop) mutable {
    std::unique_ptr<platform::InputHook> hook;
    std::string message;
    constexpr std::chrono::milliseconds kPauses[] = {
        std::chrono::milliseconds(50), std::chrono::milliseconds(200), std::chrono::milliseconds(1000)};
    for (int attempt = 0; attempt < 4 && !stop.stop_requested(); ++attempt) {
      auto candidate = app.desktop_input().make_input_hook();
      Status installed = candidate->install();
      if (installed) {
        hook = std::move(candidate);
        break;
      }
      message = "键盘快捷键钩子安装失败：" + installed.message();
      if (attempt < 3) std::this_thread::sleep_for(kPauses[attempt]);
    }
    if (!hook) {
      if (message.empty())
        message = std::string(kHooksUnfinished) + "channel is empty and sending half is closed";
      answer->set_value(message);
      return;
    }
    hooks.running.store(true);
    answer->set_value(std::nullopt);
    answer.reset();
    std::stop_callback on_stop(stop, [&] { hook->stop(); });
    hook->run([&hooks](const platform::RawInput& input) {
      if (auto shortcut = handle_shortcut_input(hooks, input, MatcherClock::now()))
        queue_message(hooks, std::move(*shortcut));
    });
    hooks.running.store(false);
  });
  if (!started) return "无法启动快捷键钩子线程：" + started.message();
  if (answered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return std::string(kHooksUnfinished) + "timed out waiting on channel";
  }
  try {
    return answered.get();
  } catch (const std::future_error&) {
    return std::string(kHooksUnfinished) + "channel is empty and sending half is closed";
  }
}

}  // namespace larkwell::capture
