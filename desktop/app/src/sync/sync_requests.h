#pragma once
// The four requests of task sync and navigation sync. Each is made for one account: the stored
// session must belong to the caller's credentials before and after the request, and the caller's
// token is used as it is. The task pushes and pulls record their operation in the diagnostics ring.

#include <optional>
#include <string>
#include <string_view>

#include "official/official_client.h"
#include "official/official_session.h"
#include "records/navigation.h"
#include "records/sync_pages.h"

namespace larkwell {

ServiceResult<PushPage> request_sync_push(const OfficialClient& client, const Credentials& credentials,
                                          std::string_view path, const json::SortedValue& body);
// `limit`: the most of the answer held (a page too large to hold passes through a filter that
// keeps all but its tasks, to step past them).
ServiceResult<PullPage> request_sync_pull(const OfficialClient& client, const Credentials& credentials,
                                          std::string_view path, const json::SortedValue& body,
                                          AnswerLimit limit = {});

// GET `sync/navigation`; `answer_digest`, when given, receives the SHA-256 of the answer's bytes
// whenever an answer arrived, read or not.
ServiceResult<Snapshot> fetch_navigation_snapshot(const OfficialClient& client,
                                                  const Credentials& credentials,
                                                  std::optional<std::string>* answer_digest = nullptr);
// POST `sync/navigation` with the caller's body.
ServiceResult<PushResult> push_navigation_snapshot(const OfficialClient& client,
                                                   const Credentials& credentials,
                                                   const json::SortedValue& body);

}  // namespace larkwell
