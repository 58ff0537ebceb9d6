#include "kit/listeners.h"

namespace larkwell {
namespace {

template <class Handler>
void add(platform::App& app, ListenerList<Handler> WindowListeners::*list, Handler handler) {
  (app.state<WindowListeners>().*list).add(std::move(handler));
}

// None before the set-up registered the lists.
template <class Handler>
std::vector<Handler> copy_of(platform::App& app, ListenerList<Handler> WindowListeners::*list) {
  auto heard = app.try_state<WindowListeners>();
  if (!heard) return {};
  return ((*heard).*list).handlers();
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
  app.state<UnsavedInputChecks>().checks.add(std::move(holds_input));
}

bool unsaved_input_held(platform::App& app) {
  std::vector<std::function<bool(platform::App&)>> checks;
  if (auto held = app.try_state<UnsavedInputChecks>()) checks = held->checks.handlers();
  for (const auto& check : checks) {
    if (check(app)) return true;
  }
  return false;
}

}  // namespace larkwell
