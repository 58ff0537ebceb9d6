#include "windows/webview_menu_filter.h"

#include "base/log.h"
#include "kit/commands.h"

namespace larkwell {

void set_webview_menu_policy(platform::App& app, const char* label, platform::ContextMenuPolicy policy) {
  auto window = app.window(label);
  if (!window) return;
  if (Status set = window->set_context_menu_policy(policy); !set) {
    log_warning("context menu policy (" + std::string(label) + "): " + set.message());
    (void)app.emit(kSystemErrorEvent, platform::Json("右键菜单初始化失败，请重启应用后重试"));
  }
}

}  // namespace larkwell
