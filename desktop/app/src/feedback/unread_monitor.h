#pragma once
// The feedback unread monitor: a thread of its own asks the official service for the signed-in
// account's unread replies every 30 seconds (sooner when woken) and tells every window with
// `larkwell-feedback-unread`, whose `notify` flag lets the floating ball announce each new reply
// once. The memory of what was announced lives for the process only.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/poison_mutex.h"
#include "base/time.h"
#include "kit/events.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/feedback.h"

namespace larkwell {

// What has been announced, for one account.
struct FeedbackNotifyMemory {
  std::string account_key;
  std::set<std::string> notified_ids;             // replies announced at the newest notified time
  std::optional<TimePoint> newest_notified_time;  // `latestReplyAt` of the last announced reply
  std::optional<std::string> lease;               // of the floating ball's ready feedback view
};

// The one-slot wake channel: a wake waiting or not, and the monitor thread that waits on it.
struct FeedbackWakeChannel {
  std::mutex mutex;
  std::condition_variable signal;
  bool pending = false;
};

// The monitor of the program: started once, its wake channel, and the memory of what was
// announced. One per application, which in the program is one per process.
struct FeedbackMonitorState {
  std::atomic<bool> started{false};
  FeedbackWakeChannel wake;
  PoisonMutex<FeedbackNotifyMemory> memory;
};

// Whether the snapshot's newest reply is to be announced now; updates the memory.
bool decide_feedback_notify(FeedbackNotifyMemory& memory, std::string_view account_key,
                            const FeedbackUnreadSnapshot& snapshot);

// {"accountKey","snapshot","notify"} to every window, or to the floating ball only; `notify` is
// computed against the process's memory. A failed emission is ignored.
void emit_feedback_unread(platform::App& app, std::string_view account_key,
                          const FeedbackUnreadSnapshot& snapshot, bool floating_only);

// Starts the monitor thread once; later calls do nothing. The set-up registers the
// FeedbackMonitorState first.
void start_feedback_monitor(platform::App& app);
// One more check soon, when the monitor runs; a wake already waiting absorbs this one.
void wake_feedback_monitor(platform::App& app);
// The floating ball's feedback view is ready (the lease is kept, and the monitor woken) or gone
// (the lease is dropped when it is this one).
void set_feedback_view_ready(platform::App& app, std::string_view lease, bool ready);

// The background check, as the monitor runs it (for tests): skips when another official request
// holds the lock.
void background_feedback_check(platform::App& app);

// The command `larkwell_feedback_unread`.
void larkwell_feedback_unread(platform::InvokeRequest& request);

}  // namespace larkwell
