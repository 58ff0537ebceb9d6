#pragma once
// Which framework operations the page of each window may call. Operations are named
// "<area>.<operation>" ("window.set_size", "event.emit"); a page calls one as the command
// "framework:<area>.<operation>". A call whose window no grant covers is refused before it runs.

#include <string>
#include <string_view>
#include <vector>

namespace larkwell::platform {

inline constexpr std::string_view kFrameworkCommandPrefix = "framework:";

struct Grant {
  std::vector<std::string> windows;     // labels
  std::vector<std::string> operations;  // "<area>.<operation>"
};

// The framework's default core set: application information, event listening and emitting, images,
// menus, paths, resources, tray, web-view reads and every read-only window query, plus the maximize
// toggle of the window's own title bar.
std::vector<std::string> core_default_operations();

bool grants_allow(const std::vector<Grant>& grants, std::string_view window, std::string_view operation);

}  // namespace larkwell::platform
