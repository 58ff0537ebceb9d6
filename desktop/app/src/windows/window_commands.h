#pragma once
// The commands answered on the spot that need nothing but the windows: the switched-off meaning
// search, the main window's visibility, revealing it, the project page and the reminder demo.

#include <string_view>

#include "base/result.h"
#include "platform/app.h"
#include "records/status_answers.h"

namespace larkwell {

inline constexpr std::string_view kSemanticSearchDisabled = "按意思搜索暂时停用，请使用普通关键词搜索";
inline constexpr std::string_view kReminderDemoRefused = "虚构提醒验收仅限官方本机体验版浮球";
// The project's public source page.
inline constexpr std::string_view kPublicSourcePageUrl = "https://github.com/ostrel/larkwell";

// The fixed status of the meaning search: nothing available, preparing "failed" for the reason
// above.
SemanticSearchStatus semantic_search_status();

// larkwell_reveal_main.
Status handle_reveal_main(platform::App& app);

// larkwell_open_public_repo: starts the user's browser on the project page without waiting;
// "未能打开浏览器：" and the system's error when it cannot be started.
Status open_public_repo_page(platform::App& app);

// larkwell_take_reminder_demo: always refused.
Status refuse_reminder_demo(platform::App& app, platform::Window& window);

}  // namespace larkwell
