#pragma once
// How far task sync has gone, kept in the store's sync rows: the account the pull cursor and the
// last-push time belong to, and for each protocol family (steps, repeat data, creation times,
// workflow state) every account binding that has exchanged it completely once. From these the run
// learns where its pull may start and which tasks its push must send.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "official/official_session.h"
#include "sqlite/connection.h"
#include "store/sync_task_row.h"

namespace larkwell {

Result<std::vector<AccountBinding>> read_steps_sync_scope(sqlite::Connection& db);
Result<std::vector<AccountBinding>> read_repeat_sync_scope(sqlite::Connection& db);
Result<std::vector<AccountBinding>> read_creation_metadata_sync_scope(sqlite::Connection& db);
Result<std::vector<AccountBinding>> read_workflow_sync_scope(sqlite::Connection& db);
// Whether `sync_cursor_scope` holds exactly this binding.
Result<bool> read_cursor_sync_scope(sqlite::Connection& db, const AccountBinding& binding);

// Appends the binding to the family's list unless it is there already.
Status mark_steps_sync_scope(sqlite::Connection& db, const AccountBinding& binding);
Status mark_repeat_sync_scope(sqlite::Connection& db, const AccountBinding& binding);
Status mark_creation_metadata_sync_scope(sqlite::Connection& db, const AccountBinding& binding);
Status mark_workflow_sync_scope(sqlite::Connection& db, const AccountBinding& binding);

// [["base","account"],...] compactly; "[]" for none.
std::string encode_sync_scope_pairs(const std::vector<AccountBinding>& pairs);
// ["base","account"]: the form of `sync_cursor_scope`.
std::string encode_sync_scope_pair(const AccountBinding& pair);

// The stored cursor, only while the cursor, steps, repeat and workflow scopes hold the binding.
Result<std::optional<std::string>> load_pull_cursor(sqlite::Connection& db, const AccountBinding& binding);
// The tasks changed since the last push (every task unless all scopes hold the binding), each
// after the pending tasks whose repeat series it continues.
Result<std::vector<SyncTaskRow>> collect_pending_push(sqlite::Connection& db, const AccountBinding& binding);
// The stable sort by repeat-chain depth that collect_pending_push applies.
std::vector<SyncTaskRow> order_by_repeat_chain(std::vector<SyncTaskRow> tasks);

}  // namespace larkwell
