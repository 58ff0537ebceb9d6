#pragma once
// The commands answered on the spot that need nothing but the windows: the switched-off meaning
// search, the main window's visibility, revealing it, the project page and the reminder demo.

#include <string_view>

#include "platform/invoke.h"

namespace larkwell {

inline constexpr std::string_view kSemanticSearchDisabled = "按意思搜索暂时停用，请使用普通关键词搜索";
inline constexpr std::string_view kReminderDemoRefused = "虚构提醒验收仅限官方本机体验版浮球";
// The project's public source page.
inline constexpr std::string_view kPublicSourcePageUrl = "https://github.com/ostrel/larkwell";

// larkwell_semantic_prepare and larkwell_semantic_status: the fixed status of the meaning search,
// nothing available and preparing "failed" for the reason above.
void larkwell_semantic_prepare(platform::InvokeRequest& request);
// larkwell_semantic_search: its query read, then refused for that reason.
void larkwell_semantic_search(platform::InvokeRequest& request);

void larkwell_main_visible(platform::InvokeRequest& request);
void larkwell_reveal_main(platform::InvokeRequest& request);

// larkwell_open_public_repo: starts the user's browser on the project page without waiting;
// "未能打开浏览器：" and the system's error when it cannot be started.
void larkwell_open_public_repo(platform::InvokeRequest& request);

// larkwell_take_reminder_demo: always refused.
void larkwell_take_reminder_demo(platform::InvokeRequest& request);

}  // namespace larkwell
