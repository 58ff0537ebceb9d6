#pragma once
// What the selection commands answer when they refuse a call: the window that may not run them,
// or a fixed message.

#include <string>
#include <string_view>

#include "platform/invoke.h"

namespace larkwell::selection {

inline constexpr std::string_view kWrongWindowMessage = "此窗口不能执行划词操作";

inline void reject(platform::InvokeRequest& request, std::string_view message) {
  request.resolver.reject(std::string(message));
}

}  // namespace larkwell::selection
