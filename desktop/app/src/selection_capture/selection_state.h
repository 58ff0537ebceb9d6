#pragma once
// The process-wide state of select-to-capture. Each group of members has a lock of its own (or is
// one atomic value). Lock order: `worker`; then `capture`, `mode`, `preferences`, `status`,
// `max_height`, `max_width`, `receipt`, `speech`; `trace_log` last. The store's lock is taken only
// while at most `worker` is held.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "records/selection_capture.h"
#include "records/selection_snapshot.h"
#include "selection_capture/launch.h"
#include "selection_capture/worker_handle.h"
#include "selection_worker/protocol.h"

namespace larkwell::selection {

class WorkerEvents;

inline constexpr std::string_view kModeQuiet = "quiet";
inline constexpr std::string_view kModeToolbar = "toolbar";

struct ReceiptSlot {
  std::optional<SelectionReceipt> receipt;
  std::uint64_t next_receipt_id = 0;
};

// The card's last finished translation, kept so that it can be read aloud.
struct SelectionTranslation {
  std::string text;
  std::string language;
  std::uint64_t epoch = 0;
  std::uint64_t capture_id = 0;
};

struct SpeechSlot {
  std::optional<SpeechStatus> status;
  std::optional<SelectionTranslation> translation;
  std::uint64_t request_counter = 0;
};

struct TraceEntry {
  std::uint64_t at_ms = 0;
  TraceInfo info;
};

struct TraceLog {
  std::map<TraceCode, std::uint64_t> counts;  // ordered by the codes' numbers
  std::deque<TraceEntry> recent;              // oldest first, at most 128
};

// Starts one of the program's long-lived threads (the application's spawn_thread): it is asked to
// stop through its token and joined when its owner ends.
using ThreadSpawner = std::function<Status(std::function<void(std::stop_token)>)>;

struct SelectionState {
  SelectionState(std::shared_ptr<WorkerLauncher> worker_launcher, std::shared_ptr<WorkerEvents> worker_events,
                 ThreadSpawner spawner)
      : launcher(std::move(worker_launcher)),
        events(std::move(worker_events)),
        spawn_thread(std::move(spawner)) {}

  // ---- the worker
  std::atomic<std::uint64_t> epoch{0};
  PoisonMutex<std::shared_ptr<WorkerHandle>> worker;
  std::atomic<bool> restart_pending{false};
  const std::shared_ptr<WorkerLauncher> launcher;
  const std::shared_ptr<WorkerEvents> events;
  // The worker's output reader and the restart wait run on these threads.
  const ThreadSpawner spawn_thread;

  // ---- what the selection windows show
  PoisonMutex<std::optional<Capture>> capture;
  PoisonMutex<std::string> mode{std::string(kModeQuiet)};
  PoisonMutex<SelectionCapturePreferences> preferences;
  PoisonMutex<std::string> status;
  PoisonMutex<double> max_height{624.0};
  PoisonMutex<double> max_width{620.0};
  PoisonMutex<ReceiptSlot> receipt;
  PoisonMutex<SpeechSlot> speech;
  PoisonMutex<TraceLog> trace_log;

  std::atomic<std::uint64_t> last_pointer_id{0};
  // The capture whose toolbar was placed when it was accepted, and the one whose toolbar the page
  // measured; the toolbar is shown only when both name the capture on screen.
  std::atomic<std::uint64_t> toolbar_placed_for{0};
  std::atomic<std::uint64_t> toolbar_measured_for{0};
  std::atomic<bool> pinned{false};
  std::atomic<bool> busy{false};

  // <local data>/diagnostics/selection-v1.json; none when the folder is unknown.
  std::optional<std::filesystem::path> trace_file;
};

// The next id of a counter that never hands out 0: the successor of the largest value is 1.
inline std::uint64_t next_nonzero_id(std::uint64_t& counter) {
  counter = counter == UINT64_MAX ? 1 : counter + 1;
  return counter;
}

}  // namespace larkwell::selection
