#pragma once
// Drives the pages of an in-process desktop host from a test that owns the window thread: runs
// the GTK loop until a condition holds, runs scripts in a window's page and sends commands as that
// page's platform module does.

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/desktop/desktop_app.h"

namespace larkwell::platform::testing {

// Runs one round of the GTK loop's pending work on this (the window) thread.
void pump_once();

// Runs the GTK loop until `done` holds or `timeout` passes; whether it held. The default is a
// deadline, not a delay: a page's first load in a sanitizer build on a machine loaded with other
// builds has taken longer than 20 s.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump_once();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs an async function body in the page of the window `label`; its JSON result, or a text that
// says why there is none.
nlohmann::json run_in_page(desktop::DesktopApp& app, const std::string& label, const std::string& body);

// A script expression that sends a command as the page's platform module does and comes to its
// parsed reply: {ok, value} or {ok: false, error}.
std::string invoke_script(const std::string& command, const nlohmann::json& args);

// A command as the page's platform module sends it: {ok, value} or {ok: false, error}.
nlohmann::json invoke_from(desktop::DesktopApp& app, const std::string& label, const std::string& command,
                           const nlohmann::json& args);

// Whether the page has loaded with the host's marker, waited for up to 20 s.
bool page_ready(desktop::DesktopApp& app, const std::string& label);

}  // namespace larkwell::platform::testing
