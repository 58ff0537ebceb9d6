#pragma once
// The authorised requests to the official service: each carries the signed-in user's access token
// (refreshed first when needed) and, for the operations the diagnostics ring follows (sync push and
// pull, sending feedback, extraction), records how its preparation, request and reading went.
// Feedback reads and sends through them; the selection toolbar reaches speech and translation
// through call_selection_service.

#include <optional>
#include <string>
#include <string_view>

#include "official/official_client.h"
#include "official/official_session.h"

namespace larkwell {

// Which records an authorised request makes: none for paths the ring does not follow.
struct DiagnosticsPlan {
  OperationKind operation;
  OperationStage request_stage;
  bool parse_record;
};
std::optional<DiagnosticsPlan> diagnostics_plan(HttpMethod method, std::string_view path);

namespace detail {
struct AuthorisedStart {
  MonotonicTime start;
  std::optional<DiagnosticsPlan> plan;
  DiagnosticsSink* sink;
};
AuthorisedStart begin_authorised(const OfficialClient& client, HttpMethod method, std::string_view path);
void record_authorised_prepare(const AuthorisedStart& start, const ServiceError* error);
void record_authorised_outcome(const AuthorisedStart& start, OfficialBody body, const ServiceError* error,
                               std::string_view account_id);
}  // namespace detail

// One authorised request, generic over the answer like send_official_request.
template <class Read>
auto authorised_official_request(const OfficialClient& client, HttpMethod method, std::string_view path,
                                 OfficialBody body, Read&& read)
    -> decltype(send_official_request(client, method, path, body, nullptr, read)) {
  const detail::AuthorisedStart start = detail::begin_authorised(client, method, path);
  ServiceResult<Credentials> credentials = ensure_access_token(client);
  detail::record_authorised_prepare(start, credentials.ok() ? nullptr : &credentials.error());
  if (!credentials.ok()) return std::move(credentials).error();
  auto outcome = send_official_request(client, method, path, body, &credentials->access_token, read);
  detail::record_authorised_outcome(start, body, outcome.ok() ? nullptr : &outcome.error(),
                                    credentials->account_id);
  return outcome;
}

// Any JSON value: the ticket list and one ticket (GET), marking messages read, the quick services.
ServiceResult<json::Value> official_json_request(const OfficialClient& client, HttpMethod method,
                                                 std::string_view path, const json::SortedValue* body);

// `feedback/tickets/<ticketId>/attachments/<attachmentId>` with identifiers of letters, digits,
// "-" and "_" only, else (`invalid_input`, "截图编号无效") with nothing sent.
ServiceStatus check_feedback_attachment_path(std::string_view path);

// A screenshot download (3 MiB cap, no records), read by `read`.
template <class Read>
auto fetch_feedback_attachment(const OfficialClient& client, std::string_view path, Read&& read)
    -> decltype(send_official_request(client, HttpMethod::get, path, nullptr, nullptr, read)) {
  LARKWELL_TRY_STATUS(check_feedback_attachment_path(path));
  LARKWELL_TRY(Credentials credentials, ensure_access_token(client));
  return send_official_request(client, HttpMethod::get, path, nullptr, &credentials.access_token, read,
                               kOfficialAttachmentCap);
}

// `selection/tts` or `selection/translate` with the caller's body, on a client of its own; the
// failure is the user message.
Result<json::Value> call_selection_service(const std::filesystem::path& data_directory, std::string_view path,
                                           json::SortedValue body);

}  // namespace larkwell
