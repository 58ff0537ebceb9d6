#include "windows/window_commands.h"

#include "windows/main_window.h"

namespace larkwell {

SemanticSearchStatus semantic_search_status() {
  return {false, false, false, "failed", std::string(kSemanticSearchDisabled)};
}

Status handle_reveal_main(platform::App& app) { return reveal_main_window(app); }

Status open_public_repo_page(platform::App& app) {
  Status opened = app.opener().open_url(std::string(kPublicSourcePageUrl));
  if (!opened) return fail("未能打开浏览器：" + opened.message());
  return {};
}

Status refuse_reminder_demo(platform::App&, platform::Window&) {
  return fail(std::string(kReminderDemoRefused));
}

}  // namespace larkwell
