#pragma once
// The feedback centre's commands and the frame they share. Each job but
// `larkwell_feedback_ready` runs in one frame: the data directory, one blocking job that holds the
// official service lock for its whole run, an official client with a 40 s time-out that records
// its operations in the diagnostics ring, and the check that the account the feedback view was
// opened for is still the signed-in one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "kit/events.h"
#include "official/official_client.h"
#include "platform/app.h"
#include "platform/invoke.h"

namespace larkwell {

inline constexpr std::string_view kFeedbackIncompleteMessage = "反馈操作未完成";
inline constexpr std::string_view kFeedbackAccountChangedMessage = "登录账号已改变，请重新打开反馈中心";

// 8 to 100 bytes of ASCII letters, digits, "-" and "_": request, ticket, attachment ids and leases.
bool is_feedback_identifier(std::string_view text);

// The stored session (refreshed when due) must belong to `account_id`, byte for byte.
Status check_feedback_account(const OfficialClient& client, std::string_view account_id);

// A job's own work: the answer as one JSON text, or the user message.
using FeedbackWork = std::function<Result<std::string>(platform::App&, const OfficialClient&)>;
// The frame of a feedback job. `after` runs once the lock is released, only after a success,
// before the answer.
void run_feedback_job(platform::InvokeRequest& request, FeedbackWork work,
                      std::function<void(platform::App&)> after = {});

// Opens the feedback view in the main window for the signed-in account.
void larkwell_feedback_open(platform::InvokeRequest& request);
// The floating window says whether its feedback notice can be shown for a lease.
void larkwell_feedback_ready(platform::InvokeRequest& request);

}  // namespace larkwell
