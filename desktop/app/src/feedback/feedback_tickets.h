#pragma once
// Reading the signed-in user's feedback tickets: the list, one ticket with its messages, marking
// a ticket read up to a message, and one screenshot of a ticket. Each is a thin authorised pass
// through to the official service; nothing of what they read is kept here. Every screenshot that
// comes back is checked and written anew as the outgoing ones are.

#include <string_view>

#include "base/result.h"
#include "official/official_client.h"
#include "platform/invoke.h"
#include "records/feedback.h"

namespace larkwell {

inline constexpr std::string_view kFeedbackIdInvalidMessage = "反馈编号无效";
inline constexpr std::string_view kScreenshotIdInvalidMessage = "截图编号无效";
inline constexpr std::string_view kScreenshotKindInvalidMessage = "截图格式无效";

// The attachment command's work once the client is built.
Result<FeedbackAttachmentData> read_feedback_attachment(const OfficialClient& client,
                                                        std::string_view account_id,
                                                        std::string_view ticket_id,
                                                        std::string_view attachment_id);

void larkwell_feedback_list(platform::InvokeRequest& request);
void larkwell_feedback_get(platform::InvokeRequest& request);
void larkwell_feedback_read(platform::InvokeRequest& request);
void larkwell_feedback_attachment(platform::InvokeRequest& request);

}  // namespace larkwell
