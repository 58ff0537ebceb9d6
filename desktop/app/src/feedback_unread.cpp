#include "feedback_unread.h"

#include "floating.h"

namespace larkwell {

platform::Json empty_feedback_unread_snapshot() {
  platform::Json snapshot = platform::Json::object();
  snapshot["unreadCount"] = 0;
  snapshot["latestUnreadMessageId"] = nullptr;
  snapshot["latestReplyAt"] = nullptr;
  return snapshot;
}

void emit_feedback_unread(platform::App& app, std::string_view account_key, platform::Json snapshot,
                          bool floating_only) {
  platform::Json payload = platform::Json::object();
  payload["accountKey"] = std::string(account_key);
  payload["snapshot"] = std::move(snapshot);
  // Announcing a reply once per account is the feedback monitor's; without an account there is
  // nothing to announce.
  payload["notify"] = false;
  if (floating_only) (void)app.emit_to(kFloatingWindowLabel, kFeedbackUnreadEvent, payload);
  else (void)app.emit(kFeedbackUnreadEvent, payload);
}

}  // namespace larkwell
