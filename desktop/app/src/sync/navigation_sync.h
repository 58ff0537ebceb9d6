#pragma once
// The navigation settings (task tabs, quick due options, sort order and the workflow stages) as
// they follow the account through the official service: the local navigation built from the
// settings, the exchange that pushes what this device changed since the last agreed state or
// adopts the service's copy, the merge that keeps the stages pending tasks still use, and the
// apply step that stores the new agreed state, and the synced settings when the user did not
// change them meanwhile, in one transaction.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/result.h"
#include "official/official_client.h"
#include "official/official_session.h"
#include "records/app_settings.h"
#include "records/navigation.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::string_view kNavigationConflictWarning =
    "导航在另一台设备上已修改，已采用云端配置；可重新修改";
inline constexpr std::string_view kNavigationNoWorkflowWarning = "服务器尚不支持状态流转，本机配置已保留";
inline constexpr std::string_view kStagesMergedWarning = "已保留离线任务使用的阶段，并合并到云端状态设置";

struct NavigationSyncOutcome {
  Baseline state;  // origin, account and the settled snapshot
  std::optional<std::string> warning;
  bool changed = false;
};

Navigation build_navigation_snapshot(const AppSettings& settings);
Status validate_navigation_snapshot(const Snapshot& snapshot);
bool navigation_equal_ignoring_revision(Navigation a, Navigation b);

// Whether the local navigation was rewritten from the outcome.
Result<bool> update_navigation_sync_state(sqlite::Connection& db, const Navigation& prepared,
                                          const Baseline& outcome);

// The `expectedVersion` to push with, or none when nothing is to be pushed.
std::optional<std::uint64_t> decide_navigation_push(const Navigation& compared,
                                                    const std::optional<Baseline>& baseline,
                                                    const Snapshot& remote, const AccountBinding& binding);

// `unread`, when given, receives the digest of the service's document when it arrived but could
// not be read (of the wrong shape, or refused by the checks), so that the run can tell whether a
// later answer is the same document.
Result<NavigationSyncOutcome> sync_navigation_settings(const OfficialClient& client, const Navigation& local,
                                                       const std::optional<std::string>& stored,
                                                       const AccountBinding& binding,
                                                       std::optional<std::string>* unread = nullptr);
Result<NavigationSyncOutcome> merge_workflow_stages(const OfficialClient& client,
                                                    NavigationSyncOutcome outcome, const Navigation& local,
                                                    const std::set<std::string>& used);

}  // namespace larkwell
