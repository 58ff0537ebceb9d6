#include "feedback/feedback_commands.h"

#include <algorithm>

#include "feedback/feedback_send.h"
#include "feedback/feedback_tickets.h"
#include "feedback/unread_monitor.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "kit/diagnostics_sink.h"
#include "official/official_session.h"
#include "official/official_state.h"
#include "windows/main_window.h"

namespace larkwell {
namespace {

constexpr std::string_view kFeedbackOpenFailedMessage = "反馈中心暂时无法打开";
constexpr std::string_view kFeedbackReadyInvalidMessage = "反馈提醒状态无效";

Result<std::string> run_feedback_frame(platform::App& app, const FeedbackWork& work) {
  LARKWELL_TRY(std::filesystem::path folder, locked_data_directory(app));
  std::shared_ptr<DiagnosticsSink> diagnostics = app.try_state<DiagnosticsSink>();
  auto official = app.state<OfficialServiceState>().slots.lock();
  if (!official) return fail(std::string(kOfficialStateBrokenMessage));
  ServiceResult<OfficialClient> client = build_official_client(folder, kOfficialRequestTimeout);
  if (!client.ok()) return fail(std::move(client).error().message);
  client->diagnostics = std::move(diagnostics);
  return work(app, *client);
}

}  // namespace

void larkwell_feedback_open(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::string account, ArgReader(request).text("accountId"));
  run_feedback_job(request,
                   [account = std::move(account)](platform::App& app,
                                                  const OfficialClient& client) -> Result<std::string> {
                     LARKWELL_TRY_STATUS(check_feedback_account(client, account));
                     platform::Json payload = platform::Json::object();
                     payload["accountKey"] = account;
                     if (!app.emit_to(kMainWindowLabel, kFeedbackOpenEvent, payload))
                       return fail(std::string(kFeedbackOpenFailedMessage));
                     reveal_main_or_report(app);
                     return std::string("null");
                   });
}

void larkwell_feedback_ready(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(auto window, args.window());
  LARKWELL_ARG(bool ready, args.boolean("ready"));
  LARKWELL_ARG(std::string lease, args.text("lease"));
  if (window->label() != kFloatingWindowLabel || !is_feedback_identifier(lease)) {
    return (void)request.resolver.reject(std::string(kFeedbackReadyInvalidMessage));
  }
  set_feedback_view_ready(*request.app, lease, ready);
  request.resolver.resolve(nullptr);
}

bool is_feedback_identifier(std::string_view text) {
  return text.size() >= 8 && text.size() <= 100 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

Status check_feedback_account(const OfficialClient& client, std::string_view account_id) {
  ServiceResult<Credentials> credentials = ensure_access_token(client);
  if (!credentials.ok()) return fail(std::move(credentials).error().message);
  if (account_id.empty() || credentials->account_id != account_id) {
    return fail(std::string(kFeedbackAccountChangedMessage));
  }
  return {};
}

void run_feedback_job(platform::InvokeRequest& request, FeedbackWork work,
                      std::function<void(platform::App&)> after) {
  run_command_job(request, [work = std::move(work), after = std::move(after)](platform::InvokeRequest& r) {
    Result<std::string> answer = fail(std::string(kFeedbackIncompleteMessage));
    try {
      answer = run_feedback_frame(*r.app, work);
    } catch (...) {
      // The job did not run to its end; the lock it held remembers that.
    }
    if (!answer.ok()) return (void)r.resolver.reject(answer.message());
    if (after) after(*r.app);
    r.resolver.resolve_text(std::move(answer).value());
  });
}

}  // namespace larkwell
