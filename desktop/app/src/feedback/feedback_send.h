#pragma once
// Sending feedback: a new ticket or a reply, with a short text, up to three screenshots and, when
// the user asks for it, the technical diagnostics report, in one request. A retry is exact: the
// last body built is kept with the input it came from, and the same account and request id send
// that very body again; a changed input under the same request id is refused.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "json/value.h"
#include "kit/app_context.h"
#include "official/official_client.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/feedback.h"

namespace larkwell {

inline constexpr std::string_view kFeedbackAppVersion = kProductVersion;

// The last body built, and what it was built from (the input as received).
struct LastFeedbackSend {
  std::string account_id;
  FeedbackInput input;
  json::Value body;  // its own members sorted by name, the report's in the report's order
};

// The process's one LastFeedbackSend, behind `feedback_send_lock`.
struct FeedbackSendState {
  PoisonMutex<std::optional<LastFeedbackSend>> last;
};

// What the diagnostics attachment is built from: the report maker, given the signed-in
// account's id, answers the report as a JSON value or its user message. None when the sender
// could not take its snapshots.
using FeedbackReportMaker = std::function<Result<json::Value>(std::string_view account_id)>;

// Takes the snapshots that the report needs, now; none when they cannot be had.
std::shared_ptr<FeedbackReportMaker> feedback_report_maker(platform::App& app);

Status validate_feedback_input(const FeedbackInput& input);
// The screenshots for the body's `attachments`, each normalised, or the first failure.
Result<json::Value> collect_feedback_screenshots(const std::vector<FeedbackImageInput>& screenshots);

Result<FeedbackReceipt> send_feedback(const OfficialClient& client, std::string_view account_id,
                                      const FeedbackInput& input, std::optional<LastFeedbackSend>& last,
                                      const FeedbackReportMaker* report);

void larkwell_feedback_send(platform::InvokeRequest& request);

}  // namespace larkwell
