#include "feedback/unread_monitor.h"

#include <atomic>
#include <chrono>

#include "base/log.h"
#include "base/poison_mutex.h"
#include "base/uuid.h"
#include "feedback/feedback_commands.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "official/official_requests.h"
#include "official/official_session.h"
#include "official/official_state.h"
#include "records/feedback_json.h"

namespace larkwell {
namespace {

constexpr std::chrono::seconds kCheckInterval{30};

ServiceResult<FeedbackUnreadSnapshot> request_unread_count(const OfficialClient& client) {
  return authorised_official_request(client, HttpMethod::get, "feedback/unread-count", nullptr,
                                     deserialize_feedback_unread_snapshot);
}

platform::Json snapshot_json(const FeedbackUnreadSnapshot& snapshot) {
  return platform::Json::parse(encode_feedback_unread_snapshot(snapshot));
}

// One check of the signed-in account; every failure ends it quietly.
void check_feedback_unread(platform::App& app, const OfficialClient& client) {
  ServiceResult<Credentials> credentials = ensure_access_token(client);
  if (!credentials.ok()) {
    if (credentials.error().code == "session_invalid")
      emit_feedback_unread(app, "", FeedbackUnreadSnapshot{}, false);
    return;
  }
  const std::string account = credentials->account_id;
  if (!check_feedback_account(client, account).ok()) return;
  ServiceResult<FeedbackUnreadSnapshot> snapshot = request_unread_count(client);
  if (!snapshot.ok()) return;
  emit_feedback_unread(app, account, *snapshot, false);
}

void run_feedback_monitor(platform::App& app, FeedbackWakeChannel& channel, std::stop_token stop) {
  std::stop_callback on_stop(stop, [&channel] { channel.signal.notify_all(); });
  while (!stop.stop_requested()) {
    background_feedback_check(app);
    std::unique_lock<std::mutex> lock(channel.mutex);
    channel.signal.wait_for(lock, kCheckInterval, [&] { return channel.pending || stop.stop_requested(); });
    channel.pending = false;
  }
}

}  // namespace

bool decide_feedback_notify(FeedbackNotifyMemory& memory, std::string_view account_key,
                            const FeedbackUnreadSnapshot& snapshot) {
  if (memory.account_key != account_key) {
    memory.account_key = std::string(account_key);
    memory.notified_ids.clear();
    memory.newest_notified_time.reset();
  }
  if (account_key.empty() || snapshot.unread_count == 0 || !snapshot.latest_unread_message_id ||
      !snapshot.latest_reply_at) {
    return false;
  }
  std::optional<TimePoint> replied = parse_rfc3339(*snapshot.latest_reply_at);
  if (!replied || !parse_uuid(*snapshot.latest_unread_message_id)) return false;
  if (memory.newest_notified_time && *replied < *memory.newest_notified_time) return false;
  if (!memory.newest_notified_time || *replied != *memory.newest_notified_time) memory.notified_ids.clear();
  if (!memory.notified_ids.insert(*snapshot.latest_unread_message_id).second) return false;
  memory.newest_notified_time = *replied;
  return true;
}

void emit_feedback_unread(platform::App& app, std::string_view account_key,
                          const FeedbackUnreadSnapshot& snapshot, bool floating_only) {
  bool notify = false;
  if (std::shared_ptr<FeedbackMonitorState> monitor = app.try_state<FeedbackMonitorState>()) {
    if (auto memory = monitor->memory.lock()) {
      if (account_key.empty()) {
        decide_feedback_notify(**memory, account_key, snapshot);
      } else if ((*memory)->lease) {
        // Without a ready feedback view nothing is remembered, so the reply is still news once
        // one is ready.
        notify = decide_feedback_notify(**memory, account_key, snapshot);
      }
    }
  }
  platform::Json payload = platform::Json::object();
  payload["accountKey"] = std::string(account_key);
  payload["snapshot"] = snapshot_json(snapshot);
  payload["notify"] = notify;
  if (floating_only)
    (void)app.emit_to(kFloatingWindowLabel, kFeedbackUnreadEvent, payload);
  else
    (void)app.emit(kFeedbackUnreadEvent, payload);
}

void start_feedback_monitor(platform::App& app) {
  std::shared_ptr<FeedbackMonitorState> monitor = app.try_state<FeedbackMonitorState>();
  if (!monitor || monitor->started.exchange(true)) return;
  // Without a thread there is no monitor; the command still answers when asked, and wakes go
  // nowhere.
  Status spawned = app.spawn_thread(
      [&app, monitor](std::stop_token stop) { run_feedback_monitor(app, monitor->wake, stop); });
  if (!spawned) {
    log_warning("反馈提醒无法启动: " + spawned.message());
    monitor->started.store(false);
  }
}

void wake_feedback_monitor(platform::App& app) {
  std::shared_ptr<FeedbackMonitorState> monitor = app.try_state<FeedbackMonitorState>();
  if (!monitor || !monitor->started.load()) return;
  FeedbackWakeChannel& channel = monitor->wake;
  {
    std::lock_guard<std::mutex> lock(channel.mutex);
    if (channel.pending) return;
    channel.pending = true;
  }
  channel.signal.notify_all();
}

void set_feedback_view_ready(platform::App& app, std::string_view lease, bool ready) {
  if (std::shared_ptr<FeedbackMonitorState> monitor = app.try_state<FeedbackMonitorState>()) {
    if (auto memory = monitor->memory.lock()) {
      if (ready)
        (*memory)->lease = std::string(lease);
      else if ((*memory)->lease == lease)
        (*memory)->lease.reset();
    }
  }
  if (ready) wake_feedback_monitor(app);
}

void background_feedback_check(platform::App& app) {
  try {
    Result<std::filesystem::path> folder = locked_data_directory(app);
    if (!folder.ok()) return;
    // Never behind another official request: this turn is skipped instead.
    auto official = app.state<OfficialServiceState>().slots.try_lock();
    if (!official) return;
    ServiceResult<OfficialClient> client = build_official_client(*folder, kOfficialBackgroundTimeout);
    if (!client.ok()) return;
    check_feedback_unread(app, *client);
  } catch (...) {
    // A check that did not finish is dropped; the next one follows after the usual wait.
  }
}

void larkwell_feedback_unread(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::string account, ArgReader(request).text("accountId"));
  run_feedback_job(request,
                   [account = std::move(account)](platform::App& app,
                                                  const OfficialClient& client) -> Result<std::string> {
                     LARKWELL_TRY_STATUS(check_feedback_account(client, account));
                     ServiceResult<FeedbackUnreadSnapshot> snapshot = request_unread_count(client);
                     if (!snapshot.ok()) return fail(std::move(snapshot).error().message);
                     emit_feedback_unread(app, account, *snapshot, true);
                     return encode_feedback_unread_snapshot(*snapshot);
                   });
}

}  // namespace larkwell
