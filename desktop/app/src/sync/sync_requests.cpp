#include "sync/sync_requests.h"

#include "base/sha256.h"
#include "official/official_requests.h"
#include "records/navigation_json.h"
#include "records/sync_pages_json.h"

namespace larkwell {
namespace {

template <class Read>
auto recorded_sync_request(const OfficialClient& client, const Credentials& credentials,
                           std::string_view path, const json::SortedValue& body, Read&& read,
                           AnswerLimit limit = {}) {
  const detail::AuthorisedStart start = detail::begin_authorised(client, HttpMethod::post, path);
  auto outcome = account_bound_request(client, credentials, HttpMethod::post, path, &body, read, limit);
  detail::record_authorised_outcome(start, &body, outcome.ok() ? nullptr : &outcome.error(),
                                    credentials.account_id);
  return outcome;
}

// The navigation requests name their own stop when the session changed before anything was sent.
ServiceStatus check_navigation_owner(const OfficialClient& client, const Credentials& credentials) {
  ServiceStatus owner = detail::check_session_owner(client, credentials);
  if (!owner.ok() && owner.error().code == "session_changed") {
    return make_official_error("session_changed", "账号已切换，导航同步已停止");
  }
  return owner;
}

}  // namespace

ServiceResult<PushPage> request_sync_push(const OfficialClient& client, const Credentials& credentials,
                                          std::string_view path, const json::SortedValue& body) {
  return recorded_sync_request(client, credentials, path, body, parse_push_page);
}

ServiceResult<PullPage> request_sync_pull(const OfficialClient& client, const Credentials& credentials,
                                          std::string_view path, const json::SortedValue& body,
                                          AnswerLimit limit) {
  return recorded_sync_request(client, credentials, path, body, parse_pull_page, limit);
}

ServiceResult<Snapshot> fetch_navigation_snapshot(const OfficialClient& client,
                                                  const Credentials& credentials,
                                                  std::optional<std::string>* answer_digest) {
  LARKWELL_TRY_STATUS(check_navigation_owner(client, credentials));
  return account_bound_request(client, credentials, HttpMethod::get, "sync/navigation", nullptr,
                               [&](std::string_view text) {
                                 if (answer_digest) *answer_digest = sha256_hex(text);
                                 return parse_snapshot(text);
                               });
}

ServiceResult<PushResult> push_navigation_snapshot(const OfficialClient& client,
                                                   const Credentials& credentials,
                                                   const json::SortedValue& body) {
  LARKWELL_TRY_STATUS(check_navigation_owner(client, credentials));
  return account_bound_request(client, credentials, HttpMethod::post, "sync/navigation", &body,
                               parse_push_result);
}

}  // namespace larkwell
