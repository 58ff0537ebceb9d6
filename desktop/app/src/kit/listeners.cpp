#include "kit/listeners.h"

namespace larkwell {
namespace {

template <class List, class Item>
void add(platform::App& app, List WindowListeners::*list, Item item) {
  WindowListeners& heard = app.state<WindowListeners>();
  std::lock_guard lock(heard.mutex);
  (heard.*list).push_back(std::move(item));
}

// A copy, so that no handler runs under the list's lock and a handler may add another.
template <class List>
List copy_of(platform::App& app, List WindowListeners::*list) {
  auto heard = app.try_state<WindowListeners>();
  if (!heard) return {};
  std::lock_guard lock(heard->mutex);
  return (*heard).*list;
}

}  // namespace

void handle_events_of(platform::App& app, std::string label, WindowEventHandler handler) {
  add(app, &WindowListeners::by_label, std::make_pair(std::move(label), std::move(handler)));
}

void listen_for_main_window(platform::App& app,
                            std::function<void(platform::App&, MainWindowChange)> listener) {
  add(app, &WindowListeners::main_window, std::move(listener));
}

void listen_for_settings_saved(platform::App& app, std::function<void(platform::App&)> listener) {
  add(app, &WindowListeners::settings_saved, std::move(listener));
}

bool pass_window_event(platform::Window& window, platform::WindowEvent& event) {
  bool settled = false;
  for (const auto& [label, handler] : copy_of(window.app(), &WindowListeners::by_label)) {
    if (label == window.label() && handler(window, event)) settled = true;
  }
  return settled;
}

void notify_main_window_changed(platform::App& app, MainWindowChange change) {
  for (const auto& listener : copy_of(app, &WindowListeners::main_window)) listener(app, change);
}

void notify_settings_saved(platform::App& app) {
  for (const auto& listener : copy_of(app, &WindowListeners::settings_saved)) listener(app);
}

void hold_exit_while(platform::App& app, std::function<bool(platform::App&)> holds_input) {
  UnsavedInputChecks& checks = app.state<UnsavedInputChecks>();
  std::lock_guard lock(checks.mutex);
  checks.checks.push_back(std::move(holds_input));
}

bool unsaved_input_held(platform::App& app) {
  std::vector<std::function<bool(platform::App&)>> checks;
  if (auto held = app.try_state<UnsavedInputChecks>()) {
    std::lock_guard lock(held->mutex);
    checks = held->checks;
  }
  for (const auto& check : checks) {
    if (check(app)) return true;
  }
  return false;
}

}  // namespace larkwell
