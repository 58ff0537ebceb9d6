#include "windows/webview_menu_filter.h"

#include <cstdio>

#include "kit/commands.h"
#include "floating/context_menu.h"
#include "floating/floating.h"
#include "windows/main_window.h"

namespace larkwell {

void install_webview_menu_filter(platform::App& app) {
  using platform::ContextMenuPolicy;
  const struct {
    const char* label;
    ContextMenuPolicy policy;
  } table[] = {
      {kMainWindowLabel, ContextMenuPolicy::editing},
      {kFloatingWindowLabel, ContextMenuPolicy::none},
      {kContextMenuLabel, ContextMenuPolicy::none},
  };
  for (const auto& row : table) {
    auto window = app.window(row.label);
    if (!window) continue;
    if (Status set = window->set_context_menu_policy(row.policy); !set) {
      std::fprintf(stderr, "context menu policy (%s): %s\n", row.label, set.message().c_str());
      (void)app.emit(kSystemErrorEvent, platform::Json("右键菜单初始化失败，请重启应用后重试"));
    }
  }
}

}  // namespace larkwell
