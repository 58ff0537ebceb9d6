#include "feedback/feedback_tickets.h"

#include "base/uuid.h"
#include "feedback/feedback_commands.h"
#include "feedback/screenshots.h"
#include "feedback/unread_monitor.h"
#include "json/writer.h"
#include "kit/commands.h"
#include "official/official_requests.h"
#include "records/feedback_json.h"

namespace larkwell {
namespace {

Result<std::string> pass_through(const OfficialClient& client, std::string_view account, HttpMethod method,
                                 const std::string& path, const json::SortedValue* body) {
  LARKWELL_TRY_STATUS(check_feedback_account(client, account));
  ServiceResult<json::Value> answer = official_json_request(client, method, path, body);
  if (!answer.ok()) return fail(std::move(answer).error().message);
  return json::to_text(*answer);
}

}  // namespace

Result<FeedbackAttachmentData> read_feedback_attachment(const OfficialClient& client,
                                                        std::string_view account_id,
                                                        std::string_view ticket_id,
                                                        std::string_view attachment_id) {
  if (!is_feedback_identifier(ticket_id) || !is_feedback_identifier(attachment_id)) {
    return fail(std::string(kScreenshotIdInvalidMessage));
  }
  LARKWELL_TRY_STATUS(check_feedback_account(client, account_id));
  const std::string path =
      "feedback/tickets/" + std::string(ticket_id) + "/attachments/" + std::string(attachment_id);
  ServiceResult<FeedbackAttachmentData> fetched =
      fetch_feedback_attachment(client, path, deserialize_feedback_attachment_data);
  if (!fetched.ok()) return fail(std::move(fetched).error().message);
  if (fetched->mime_type != "image/png") return fail(std::string(kScreenshotKindInvalidMessage));
  LARKWELL_TRY(std::string png, validate_feedback_screenshot(fetched->data_base64));
  return FeedbackAttachmentData{"image/png", std::move(png)};
}

void larkwell_feedback_list(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::string account, ArgReader(request).text("accountId"));
  run_feedback_job(request, [account = std::move(account)](platform::App&, const OfficialClient& client) {
    return pass_through(client, account, HttpMethod::get, "feedback/tickets", nullptr);
  });
}

void larkwell_feedback_get(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string account, args.text("accountId"));
  LARKWELL_ARG(std::string ticket, args.text("ticketId"));
  if (!is_feedback_identifier(ticket))
    return (void)request.resolver.reject(std::string(kFeedbackIdInvalidMessage));
  run_feedback_job(request, [account = std::move(account), ticket = std::move(ticket)](
                                platform::App&, const OfficialClient& client) {
    return pass_through(client, account, HttpMethod::get, "feedback/tickets/" + ticket, nullptr);
  });
}

void larkwell_feedback_read(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string account, args.text("accountId"));
  LARKWELL_ARG(std::string ticket, args.text("ticketId"));
  LARKWELL_ARG(std::string message, args.text("messageId"));
  // The message id goes to the service as it was given, braces or prefix and all.
  if (!is_feedback_identifier(ticket) || !parse_uuid(message)) {
    return (void)request.resolver.reject(std::string(kFeedbackIdInvalidMessage));
  }
  run_feedback_job(
      request,
      [account = std::move(account), ticket = std::move(ticket), message = std::move(message)](
          platform::App&, const OfficialClient& client) -> Result<std::string> {
        const json::SortedValue body = json::SortedValue{{"messageId", message}};
        LARKWELL_TRY(std::string ignored, pass_through(client, account, HttpMethod::post,
                                                       "feedback/tickets/" + ticket + "/read", &body));
        (void)ignored;
        return std::string("null");
      },
      [](platform::App& app) { wake_feedback_monitor(app); });
}

void larkwell_feedback_attachment(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string account, args.text("accountId"));
  LARKWELL_ARG(std::string ticket, args.text("ticketId"));
  LARKWELL_ARG(std::string attachment, args.text("attachmentId"));
  run_feedback_job(
      request,
      [account = std::move(account), ticket = std::move(ticket), attachment = std::move(attachment)](
          platform::App&, const OfficialClient& client) -> Result<std::string> {
        LARKWELL_TRY(FeedbackAttachmentData data,
                     read_feedback_attachment(client, account, ticket, attachment));
        return encode_feedback_attachment_data(data);
      });
}

}  // namespace larkwell
