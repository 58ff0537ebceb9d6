#include "official/official_requests.h"

#include <algorithm>
#include <vector>

namespace larkwell {

std::optional<DiagnosticsPlan> diagnostics_plan(HttpMethod method, std::string_view path) {
  if (path == "sync/push") return DiagnosticsPlan{OperationKind::sync, OperationStage::push, false};
  if (path == "sync/pull") return DiagnosticsPlan{OperationKind::sync, OperationStage::pull, false};
  if (path == "feedback") return DiagnosticsPlan{OperationKind::feedback_send, OperationStage::request, true};
  if (path == "extract")
    return DiagnosticsPlan{OperationKind::official_extract, OperationStage::request, true};
  if (method == HttpMethod::post && path.size() >= 17 && path.starts_with("feedback/tickets/") &&
      path.ends_with("/messages")) {
    return DiagnosticsPlan{OperationKind::feedback_send, OperationStage::request, true};
  }
  return std::nullopt;
}

namespace detail {

AuthorisedStart begin_authorised(const OfficialClient& client, HttpMethod method, std::string_view path) {
  std::optional<DiagnosticsPlan> plan = diagnostics_plan(method, path);
  return AuthorisedStart{monotonic_now(), plan, plan ? client.diagnostics.get() : nullptr};
}

void record_authorised_prepare(const AuthorisedStart& start, const ServiceError* error) {
  if (!start.sink) return;
  record_operation_outcome(
      start.sink, start.plan->operation, OperationStage::prepare,
      error ? std::optional<ErrorCode>(classify_official_error_code(*error)) : std::nullopt, std::nullopt,
      std::nullopt, start.start);
}

void record_authorised_outcome(const AuthorisedStart& start, OfficialBody body, const ServiceError* error,
                               std::string_view account_id) {
  if (!start.sink) return;
  const std::optional<std::string> request_id = body.request_id();
  // An answer over the cap or of the wrong form was still answered: the reading failed.
  const bool unreadable = error && error->code == "response" && start.plan->parse_record;
  const std::optional<ErrorCode> request_code =
      error && !unreadable ? std::optional<ErrorCode>(classify_official_error_code(*error)) : std::nullopt;
  record_operation_outcome(start.sink, start.plan->operation, start.plan->request_stage, request_code,
                           request_id, account_id, start.start);
  if (start.plan->parse_record && (!error || unreadable)) {
    record_operation_outcome(
        start.sink, start.plan->operation, OperationStage::parse,
        unreadable ? std::optional<ErrorCode>(ErrorCode::invalid_response) : std::nullopt, request_id,
        account_id, start.start);
  }
}

}  // namespace detail

ServiceResult<json::Value> official_json_request(const OfficialClient& client, HttpMethod method,
                                                 std::string_view path, const json::SortedValue* body) {
  return authorised_official_request(client, method, path, body, read_any_json);
}

ServiceStatus check_feedback_attachment_path(std::string_view path) {
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    segments.push_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // An empty identifier names nothing, so it is refused too.
  auto identifier = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '_';
    });
  };
  if (segments.size() != 5 || segments[0] != "feedback" || segments[1] != "tickets" ||
      segments[3] != "attachments" || !identifier(segments[2]) || !identifier(segments[4])) {
    return make_official_error("invalid_input", "截图编号无效");
  }
  return {};
}

Result<json::Value> call_selection_service(const std::filesystem::path& data_directory, std::string_view path,
                                           json::SortedValue body) {
  const json::SortedValue owned = std::move(body);
  if (path != "selection/tts" && path != "selection/translate") return fail("快捷服务无效");
  ServiceResult<OfficialClient> client = build_official_client(data_directory, kOfficialRequestTimeout);
  if (!client.ok()) return fail(client.error().message);
  ServiceResult<json::Value> answer = official_json_request(*client, HttpMethod::post, path, &owned);
  if (!answer.ok()) return fail(answer.error().message);
  return std::move(answer).value();
}

}  // namespace larkwell
