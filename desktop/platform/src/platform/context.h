#pragma once
// The application context that a host is built from: identity, the windows created at start, the
// content security policy, the default icon, the embedded files and the window grants.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"
#include "platform/grants.h"
#include "platform/image.h"
#include "platform/window.h"

namespace larkwell::platform {

// The largest body a command takes in, and the text a larger one is refused with.
struct BodyLimit {
  std::size_t bytes = 0;
  std::string refusal;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user folders
  std::vector<WindowConfig> windows;
  // The policy up to its last directive "connect-src ..."; the host appends " " and its own IPC
  // address to it (csp_for).
  std::string csp;
  Image default_window_icon;
  std::shared_ptr<const AssetTable> assets;
  std::vector<Grant> grants;
  // The largest command argument either host takes in, in bytes; a larger one is refused unread.
  std::size_t max_command_bytes = 64u << 20;
  // The commands whose own largest argument is another, each with the text that refuses more.
  std::map<std::string, BodyLimit, std::less<>> command_body_limits;
};

// What `command` takes in at most, and the text that refuses more (the host's own when the
// command names none).
inline BodyLimit body_limit_for(const AppContext& context, std::string_view command) {
  BodyLimit limit{context.max_command_bytes, {}};
  if (auto found = context.command_body_limits.find(command); found != context.command_body_limits.end())
    limit = found->second;
  if (limit.refusal.empty())
    limit.refusal =
        "the request body is larger than the " + std::to_string(limit.bytes) + " bytes a command takes";
  return limit;
}

// What the window manager, the task switcher and a desktop entry's StartupWMClass know the
// program's windows by (X11's WM_CLASS): the product's name as the class and its lower-case form as
// the instance name, whatever the executable's file is called.
struct WindowClass {
  std::string name;
  std::string class_name;
};

inline WindowClass window_class_of(const AppContext& context) {
  WindowClass c{context.product_name, context.product_name};
  for (char& ch : c.name) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return c;
}

inline std::string csp_for(const AppContext& context, const std::string& ipc_address) {
  return context.csp + " " + ipc_address;
}

}  // namespace larkwell::platform
