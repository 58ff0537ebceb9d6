#include "feedback/feedback_send.h"

#include "base/text.h"
#include "diagnostics/diagnostics_commands.h"
#include "feedback/feedback_commands.h"
#include "feedback/screenshots.h"
#include "json/writer.h"
#include "kit/commands.h"
#include "official/official_requests.h"
#include "official/official_session.h"
#include "official/official_state.h"
#include "records/feedback_json.h"

namespace larkwell {
namespace {

constexpr std::string_view kFeedbackIdMessage = "反馈编号无效，请重新打开反馈中心";
constexpr std::string_view kFeedbackLengthMessage = "请输入 1–500 字反馈，或选择附带技术诊断";
constexpr std::string_view kFeedbackTooManyScreenshots = "每条反馈最多添加 3 张截图";
constexpr std::string_view kFeedbackChangedMessage = "反馈内容已改变，请重新发送";
constexpr std::string_view kFeedbackSnapshotMissing = "诊断快照不可用";
constexpr std::string_view kFeedbackReceiptInvalid = "反馈回执无效，请重试；原内容已保留";
constexpr std::string_view kFeedbackStateBroken = "反馈状态不可用";
constexpr std::size_t kLongestFeedbackMessage = 500;  // UTF-16 code units, trimmed
constexpr std::size_t kMostFeedbackScreenshots = 3;

bool same_content(const FeedbackInput& a, const FeedbackInput& b) {
  return a.include_diagnostics == b.include_diagnostics && a.message == b.message &&
         a.ticket_id == b.ticket_id && a.attachments == b.attachments;
}

// The body's own members are written sorted by name (appVersion, attachments, context,
// diagnostics, message, requestId); the report inside keeps the member order of the report file.
Result<json::Value> build_body(const FeedbackInput& input, const FeedbackReportMaker* report,
                               std::string_view account_id) {
  std::string message = trim_white_space(input.message);
  if (message.empty()) message = input.attachments.empty() ? "用户提交了一份诊断" : "截图反馈";
  std::optional<json::Value> diagnostics;
  if (input.include_diagnostics) {
    if (!report || !*report) return fail(std::string(kFeedbackSnapshotMissing));
    LARKWELL_TRY(json::Value made, (*report)(account_id));
    diagnostics = std::move(made);
  }
  std::optional<json::Value> screenshots;
  if (!input.attachments.empty()) {
    LARKWELL_TRY(json::Value collected, collect_feedback_screenshots(input.attachments));
    screenshots = std::move(collected);
  }
  json::Value body = json::Value::object();
  body["appVersion"] = std::string(kFeedbackAppVersion);
  if (screenshots) body["attachments"] = std::move(*screenshots);
  body["context"] = "";
  if (diagnostics) body["diagnostics"] = std::move(*diagnostics);
  body["message"] = std::move(message);
  body["requestId"] = input.request_id;
  return body;
}

bool receipt_acceptable(const FeedbackReceipt& receipt) {
  return receipt.ok && is_feedback_identifier(receipt.ticket_id) && !receipt.ticket_no.empty() &&
         receipt.ticket_no.size() <= 100;
}

}  // namespace

std::shared_ptr<FeedbackReportMaker> feedback_report_maker(platform::App& app) {
  std::shared_ptr<DiagnosticsState> state = app.try_state<DiagnosticsState>();
  if (!state) return nullptr;
  std::optional<diagnostics::FloatingDiagnosticSnapshot> floating = read_ball_snapshot(app);
  diagnostics::RuntimeSnapshot runtime = snapshot_runtime(app);
  std::optional<std::string> engine = app.web_engine_version();
  return std::make_shared<FeedbackReportMaker>(
      [state, floating, runtime, engine](std::string_view account_id) -> Result<json::Value> {
        return state->build_feedback_diagnostics(collect_environment(engine), floating, runtime, account_id);
      });
}

Status validate_feedback_input(const FeedbackInput& input) {
  if (!is_feedback_identifier(input.request_id)) return fail(std::string(kFeedbackIdMessage));
  if (input.ticket_id && !is_feedback_identifier(*input.ticket_id))
    return fail(std::string(kFeedbackIdMessage));
  const std::string message = trim_white_space(input.message);
  if (utf16_length(message) > kLongestFeedbackMessage) return fail(std::string(kFeedbackLengthMessage));
  if (message.empty() && !input.include_diagnostics && input.attachments.empty()) {
    return fail(std::string(kFeedbackLengthMessage));
  }
  if (input.attachments.size() > kMostFeedbackScreenshots)
    return fail(std::string(kFeedbackTooManyScreenshots));
  return {};
}

Result<json::Value> collect_feedback_screenshots(const std::vector<FeedbackImageInput>& screenshots) {
  json::Value out = json::Value::array();
  for (const FeedbackImageInput& screenshot : screenshots) {
    LARKWELL_TRY(std::string png, validate_feedback_screenshot(screenshot.data_base64));
    out.push_back(json::Value{{"dataBase64", std::move(png)}});
  }
  return out;
}

Result<FeedbackReceipt> send_feedback(const OfficialClient& client, std::string_view account_id,
                                      const FeedbackInput& input, std::optional<LastFeedbackSend>& last,
                                      const FeedbackReportMaker* report) {
  LARKWELL_TRY_STATUS(check_feedback_account(client, account_id));
  LARKWELL_TRY_STATUS(validate_feedback_input(input));
  if (last && last->account_id == account_id && last->input.request_id == input.request_id) {
    // The same submission once more: the body that was built for it, unchanged.
    if (!same_content(last->input, input)) return fail(std::string(kFeedbackChangedMessage));
  } else {
    LARKWELL_TRY(json::Value body, build_body(input, report, account_id));
    last = LastFeedbackSend{std::string(account_id), input, std::move(body)};
  }
  const std::string path =
      input.ticket_id ? "feedback/tickets/" + *input.ticket_id + "/messages" : "feedback";
  ServiceResult<FeedbackReceipt> receipt =
      authorised_official_request(client, HttpMethod::post, path, &last->body, deserialize_feedback_receipt);
  if (!receipt.ok()) return fail(std::move(receipt).error().message);
  if (!receipt_acceptable(*receipt)) return fail(std::string(kFeedbackReceiptInvalid));
  return std::move(receipt).value();
}

void larkwell_feedback_send(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string account, args.text("accountId"));
  LARKWELL_ARG(auto input, args.required("input", read_feedback_input));
  if (Status valid = validate_feedback_input(input); !valid)
    return (void)request.resolver.reject(valid.message());
  // The snapshots of the windows are taken now, before the job; the report itself is made in
  // the job, under the feedback locks.
  std::shared_ptr<FeedbackReportMaker> report;
  if (input.include_diagnostics) report = feedback_report_maker(*request.app);
  run_feedback_job(request,
                   [account = std::move(account), input = std::move(input), report](
                       platform::App& app, const OfficialClient& client) -> Result<std::string> {
                     auto last = app.state<FeedbackSendState>().last.lock();
                     if (!last) return fail(std::string(kFeedbackStateBroken));
                     LARKWELL_TRY(FeedbackReceipt receipt,
                                  send_feedback(client, account, input, **last, report.get()));
                     return encode_feedback_receipt(receipt);
                   });
}

}  // namespace larkwell
