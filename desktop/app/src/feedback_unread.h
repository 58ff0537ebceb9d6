#pragma once
// The event that tells the windows how many feedback replies the signed-in account has not read.

#include <string_view>

#include "platform/app.h"

namespace larkwell {

inline constexpr std::string_view kFeedbackUnreadEvent = "larkwell-feedback-unread";

// {"unreadCount":0,"latestUnreadMessageId":null,"latestReplyAt":null}
platform::Json empty_feedback_unread_snapshot();

// Emits {"accountKey","snapshot","notify"} to every window, or to the floating ball only. With an
// empty account key (nobody signed in) `notify` is false. The emission's outcome is not reported.
void emit_feedback_unread(platform::App& app, std::string_view account_key, platform::Json snapshot,
                          bool floating_only);

}  // namespace larkwell
