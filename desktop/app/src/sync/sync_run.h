#pragma once
// The sync commands and the sync run. A run is three phases: prepare under the store lock (what is
// to be sent, from which cursor, for which account), network without it (navigation, push, pull),
// and apply under the lock again, after checking that the data folder, the switch and the account
// are still those the run began with. Nothing of a run is written locally before its apply phase.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "kit/diagnostics_sink.h"
#include "kit/storage_state.h"
#include "official/official_session.h"
#include "platform/invoke.h"
#include "records/navigation.h"
#include "records/sync_answers.h"
#include "store/sync_apply.h"
#include "store/sync_task_row.h"
#include "sync/navigation_sync.h"
#include "sync/push.h"

namespace larkwell {

inline constexpr std::string_view kSyncSwitchedOffMessage = "请先在设置中开启云同步";
inline constexpr std::string_view kSyncNetworkIncompleteMessage = "同步操作未完成";
inline constexpr std::string_view kSyncStateChangedMessage = "账号、资料或同步状态已改变，本轮结果未写回";
inline constexpr std::string_view kNavigationSkippedMessage = "同步已关闭或资料目录已改变，导航同步已停止";
inline constexpr std::string_view kStagesNotSyncedMessage = "状态配置尚未同步，本机任务已保留，请稍后重试";
inline constexpr std::string_view kStepsWarning = "步骤尚未同步，本机内容已保留";
inline constexpr std::string_view kRepeatWarning = "重复设置尚未同步，本机内容已保留";
inline constexpr std::string_view kTaskTooLargeToSync = "单条任务同步内容过大，请精简后重试";
inline constexpr std::string_view kRefusedKeptMessage = "云端未接受以下任务，本机内容已保留，稍后再次上传";

struct SyncPreparation {
  std::filesystem::path data_folder;
  AccountBinding binding;
  std::optional<std::string> pull_cursor;
  std::vector<SyncPushRecord> records;
  std::map<std::string, SyncTaskRow> bases;  // of the records that have one
  Navigation navigation;
  std::optional<std::string> stored_navigation;
  // The digest of the navigation document this device could not read, when the run goes on from
  // the cursor only because the service was answering it (the creation-time or workflow scope
  // does not hold the binding yet).
  std::optional<std::string> resting_on;
};

struct SyncExchange {
  std::vector<SyncTaskRow> conflicts;
  std::vector<RepeatConflictGroup> groups;
  std::vector<SyncTaskRow> pulled;
  std::vector<SyncTaskRow> accepted;   // the pushed records the service took
  std::vector<SyncTaskRow> sent;       // the records pushed, as they were
  std::vector<std::string> too_large;  // titles of the tasks kept local for their size
  // Titles of the tasks the service refused with a copy this device could not take: they stay as
  // they are here, pending.
  std::vector<std::string> refused_kept;
  // Titles of the tasks kept local while the navigation did not settle: their stage is not one the
  // service was last known to hold.
  std::vector<std::string> held_for_stages;
  bool pushed_all = true;  // false when the pull did not reach the last page
  std::string pull_cursor;
  std::uint64_t skipped = 0;
  std::uint64_t refused = 0;  // of the skipped, the tasks read whose values were refused
  bool steps = true;
  bool repeat = true;
  bool workflow = true;
  // The settled navigation, or why the navigation sync did not complete.
  std::variant<NavigationSyncOutcome, std::string> navigation;
  // The digest of the service's navigation document when it could not be read.
  std::optional<std::string> unread_navigation;
  // A run that went on from the cursor met another navigation document than the one it rested
  // on (one it could read, or another it could not): it stopped before the pull, and the run is
  // made again exchanging every task, as the first run with that document must.
  bool rest_ended = false;
};

// RFC 3339 in UTC with three fraction digits and "Z".
std::string sync_run_stamp();

// What the last successful run of this process pushed (id, updated_at and version of each row).
// The windows' notice after a run asks the main window for the next one; a run that pushed only
// rows the last run pushed, each as it was then, and brought nothing in does not give it, so rows
// that stay pending cannot drive one run after another.
struct SyncRunMemory {
  std::mutex mutex;
  std::vector<std::tuple<std::string, std::string, std::int64_t>> last_pushed;
};

// Notes what this run pushed; true when the windows are to hear of it.
bool sync_run_tells_windows(SyncRunMemory& memory, const std::vector<SyncTaskRow>& pushed,
                            const SyncReport& report);

// `rest`: false makes the run exchange every task while the scopes that wait for the navigation
// lack the binding, whatever navigation document the last run could not read.
Result<SyncPreparation> run_sync_prepare_phase(StorageState& storage, bool rest = true);
Result<SyncExchange> run_sync_network_phase(StorageState& storage, const SyncPreparation& preparation,
                                            const std::shared_ptr<DiagnosticsSink>& diagnostics,
                                            MonotonicTime start);
Result<SyncMergeOutcome> run_sync_apply_phase(StorageState& storage, const SyncPreparation& preparation,
                                              SyncExchange exchange, const std::string& run_stamp);

// One whole run with its diagnostics records; `after_apply` runs after a successful apply phase,
// before its record, with what was pushed and the report (the command tells the windows there).
// When the apply step wrote rows the service has yet to take (a merge, a conflict copy), a second
// pass pushes them at once, so that one run leaves this device and the service agreed; the report
// then counts both passes.
Result<SyncReport> run_sync(
    StorageState& storage, const std::shared_ptr<DiagnosticsSink>& diagnostics,
    const std::function<void(const std::vector<SyncTaskRow>&, const SyncReport&)>& after_apply = {});

Result<SyncStatus> run_sync_status_blocking(StorageState& storage);
Status run_sync_set_enabled_blocking(StorageState& storage, bool enabled);

void larkwell_sync_now(platform::InvokeRequest& request);
void larkwell_sync_status(platform::InvokeRequest& request);
void larkwell_sync_set_enabled(platform::InvokeRequest& request);

}  // namespace larkwell
