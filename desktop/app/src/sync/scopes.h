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

// The creation-time and workflow scopes are marked only after a whole exchange with a navigation
// document this device could read. While the service holds one it cannot read, the run that
// exchanged every task notes the document's digest here instead; the runs after it may go on
// from the cursor while the service answers that same document, and one that meets another goes
// back to exchanging all.
// Whether both scopes that wait for a readable navigation hold the binding.
Result<bool> navigation_scopes_hold(sqlite::Connection& db, const AccountBinding& binding);
// The digest noted for the binding, or none (also for a row this version cannot read: the runs
// then exchange all, as without it).
Result<std::optional<std::string>> read_navigation_rest(sqlite::Connection& db,
                                                        const AccountBinding& binding);
// Writes the row only when it changes; none deletes it.
Status note_navigation_rest(sqlite::Connection& db, const AccountBinding& binding,
                            const std::optional<std::string>& digest);

// The stored cursor, only while the cursor, steps, repeat and workflow scopes hold the binding;
// `resting`: the two scopes above count as holding it (a digest noted stands for them).
Result<std::optional<std::string>> load_pull_cursor(sqlite::Connection& db, const AccountBinding& binding,
                                                    bool resting = false);
// The tasks changed since the last push (every task unless all scopes hold the binding), each
// after the pending tasks whose repeat series it continues; `resting` as above.
Result<std::vector<SyncTaskRow>> collect_pending_push(sqlite::Connection& db, const AccountBinding& binding,
                                                      bool resting = false);
// The stable sort by repeat-chain depth that collect_pending_push applies.
std::vector<SyncTaskRow> order_by_repeat_chain(std::vector<SyncTaskRow> tasks);

}  // namespace larkwell
