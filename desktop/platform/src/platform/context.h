#pragma once
// The application context that a host is built from: identity, the windows created at start, the
// content security policy, the default icon, the embedded files and the window grants.

#include <memory>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/grants.h"
#include "platform/image.h"
#include "platform/window.h"

namespace larkwell::platform {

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
};

inline std::string csp_for(const AppContext& context, const std::string& ipc_address) {
  return context.csp + " " + ipc_address;
}

}  // namespace larkwell::platform
