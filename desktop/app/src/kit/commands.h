#pragma once
// The frame of every task command: arguments read by key before any work, one blocking job that
// holds the StorageState lock for all of its store work, then (for a change) the windows are told,
// then the answer. A job that throws poisons the lock: that call answers kJobIncompleteMessage and
// every later one kStoreBrokenMessage, since the store may hold a half-done change.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/command_args.h"
#include "kit/events.h"
#include "kit/listener_list.h"
#include "kit/storage_state.h"
#include "local/storage.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/app_settings.h"
#include "records/task.h"
#include "sqlite/connection.h"
#include "store/changed_rows.h"

namespace larkwell {

inline constexpr std::string_view kJobIncompleteMessage = "本地数据操作未完成";
inline constexpr std::string_view kStoreBrokenMessage = "数据操作中断，请重启软件";
inline constexpr std::string_view kStaleTaskMessage = "任务已更新，请关闭后重试";

// Runs `body(storage)` while holding the store lock; the lock is released on every path. A broken
// lock (answered with `broken_message`) or a store that did not open fails without calling the
// body. An exception from the body marks the lock broken and goes on to the caller.
// The store given as itself, for the work that runs without an app (the sync run, which the
// tests also drive on a store of their own).
template <class Body>
auto with_storage(StorageState& state, std::string_view broken_message, Body&& body)
    -> decltype(body(std::declval<OpenStorage&>())) {
  using R = decltype(body(std::declval<OpenStorage&>()));
  auto done = state.slot.run([&](StorageSlot& slot) -> R {
    if (auto* error = std::get_if<std::string>(&slot)) return fail(*error);
    OpenStorage& storage = std::get<OpenStorage>(slot);
    R result = body(storage);
    // A data-folder move leaves the store's connection on another file.
    state.readers.follow(storage.connection);
    return result;
  });
  if (!done) return fail(std::string(broken_message));
  return std::move(*done);
}

template <class Body>
auto with_storage(platform::App& app, std::string_view broken_message, Body&& body)
    -> decltype(body(std::declval<OpenStorage&>())) {
  return with_storage(app.state<StorageState>(), broken_message, std::forward<Body>(body));
}

template <class Body>
auto with_storage(platform::App& app, Body&& body) -> decltype(body(std::declval<OpenStorage&>())) {
  return with_storage(app, kStoreBrokenMessage, std::forward<Body>(body));
}

template <class Body>
auto with_storage(StorageState& state, Body&& body) -> decltype(body(std::declval<OpenStorage&>())) {
  return with_storage(state, kStoreBrokenMessage, std::forward<Body>(body));
}

// What `body(storage)` answers under the store lock when the store is open; nothing when the
// program has no store, it did not open or its lock is broken: for a reader that goes on without
// it. An exception from the body marks the lock broken and goes on to the caller.
template <class Body>
auto peek_storage(StorageState& state, Body&& body)
    -> std::optional<decltype(body(std::declval<OpenStorage&>()))> {
  using R = decltype(body(std::declval<OpenStorage&>()));
  std::optional<std::optional<R>> done = state.slot.run([&](StorageSlot& slot) -> std::optional<R> {
    auto* open = std::get_if<OpenStorage>(&slot);
    if (!open) return std::nullopt;
    return body(*open);
  });
  if (!done) return std::nullopt;
  return std::move(*done);
}

template <class Body>
auto peek_storage(platform::App& app, Body&& body)
    -> std::optional<decltype(body(std::declval<OpenStorage&>()))> {
  std::shared_ptr<StorageState> state = app.try_state<StorageState>();
  if (!state) return std::nullopt;
  return peek_storage(*state, std::forward<Body>(body));
}

// As with_storage, for a body that only reads the store's rows through the connection it is given
// and reads them in one transaction (the one open on it, else its own): a reader of the open store
// (StoreReaders) whose snapshot is taken under the store lock, which the body then runs without, so
// that such reads do not wait for one another and hold up no job. Where the store takes no readers
// the body runs on the store's own connection under the lock. A body that throws leaves its reader
// closed and the lock as it was: a reader cannot have changed the store.
template <class Body>
auto read_store_rows(StorageState& state, Body&& body)
    -> decltype(body(std::declval<sqlite::Connection&>())) {
  using R = decltype(body(std::declval<sqlite::Connection&>()));
  std::optional<StoreReaders::Lease> reader;
  std::optional<R> on_store;
  auto taken = state.slot.run([&](StorageSlot& slot) -> Status {
    if (auto* error = std::get_if<std::string>(&slot)) {
      state.readers.retire();
      return fail(*error);
    }
    OpenStorage& storage = std::get<OpenStorage>(slot);
    if (std::optional<StoreReaders::Lease> lease = state.readers.take(storage.connection))
      reader.emplace(std::move(*lease));
    else
      on_store.emplace(body(storage.connection));
    return {};
  });
  if (!taken) return fail(std::string(kStoreBrokenMessage));
  if (!taken->ok()) return fail(taken->message());
  if (on_store) return std::move(*on_store);
  return body(reader->connection());
}

template <class Body>
auto read_store_rows(platform::App& app, Body&& body) {
  return run_blocking_command([&] { return read_store_rows(app.state<StorageState>(), body); });
}

// Whether the store's lock is broken: a job under it ended abnormally.
inline bool storage_broken(platform::App& app) {
  std::shared_ptr<StorageState> state = app.try_state<StorageState>();
  return state && state->slot.poisoned();
}

// Runs one job to its end; a job that ends abnormally answers `incomplete`, the text of the step
// that did not finish (by default kJobIncompleteMessage).
template <class Job>
auto run_blocking_command(std::string_view incomplete, Job&& job) -> decltype(job()) {
  try {
    return job();
  } catch (...) {
    return fail(std::string(incomplete));
  }
}

template <class Job>
auto run_blocking_command(Job&& job) -> decltype(job()) {
  return run_blocking_command(kJobIncompleteMessage, std::forward<Job>(job));
}

// What a change hands its listeners.
struct DataChange {
  // The settings as the change left them, read inside its own transaction just before the commit
  // (a read of the store right after a commit begins with several of its file locks); none when
  // they were not read there, and a listener that needs them reads them itself.
  const AppSettings* settings = nullptr;
  // The ids of the tasks whose rows it wrote, when they are known and few (maybe none); without
  // them the change may have written any task, and the windows read their lists again.
  const std::vector<std::string>* task_ids = nullptr;
  // The window whose command made it (empty: none did), and the task that command answers with,
  // which that window takes from the answer rather than read again.
  std::string_view window;
  std::string_view answered;
};

// The payload of `larkwell-data-changed`: null for a change that may have written any task, else
// {"taskIds": [...], "window": <label or null>, "answered": <task id or null>}.
platform::Json data_changed_payload(const DataChange& change);

using DataChangeListener = std::function<void(platform::App&, const DataChange&)>;

// Who hears of a successful change besides the windows (the floating ball's refresh, the tray's
// menu): added at set-up, before any command runs, and called in the order they were added.
struct DataChangeListeners {
  ListenerList<DataChangeListener> listeners;
};

// Adds a listener; the set-up registers the DataChangeListeners first.
void listen_for_data_changes(platform::App& app, DataChangeListener listener);

// `larkwell-data-changed` to every window, then every listener (the floating ball's refresh, whose
// failure goes to the windows as `larkwell-system-error`: the change itself has succeeded); a
// failed emission is ignored. Called without the store lock, which the refresh takes.
void notify_data_changed(platform::App& app, const DataChange& change = {});

// The listeners alone, for a change whose windows learn of it from its answer and its own events
// (a restore, a settings update). Called without the store lock, as above.
void notify_data_listeners(platform::App& app, const DataChange& change = {});

// While it lives, reads the settings in each of the connection's transactions just before their
// commit, for a change's listeners. What it read is kept only when that transaction committed
// and nothing was written through the connection after it: otherwise the listeners read again.
class SettingsAtCommit final : public sqlite::Connection::CommitWatcher {
 public:
  explicit SettingsAtCommit(sqlite::Connection& db);
  ~SettingsAtCommit();
  SettingsAtCommit(const SettingsAtCommit&) = delete;
  SettingsAtCommit& operator=(const SettingsAtCommit&) = delete;

  void before_commit(sqlite::Connection& db) override;
  void commit_failed() override;
  // Once the change's work is done: the settings it left, or none.
  std::optional<AppSettings> take();

 private:
  sqlite::Connection& db_;
  sqlite::Connection::CommitWatcher* previous_;
  std::optional<AppSettings> settings_;
  std::int64_t changes_at_reading_ = 0;
};

template <class Body>
auto read_storage(platform::App& app, Body&& body) {
  return run_blocking_command([&] { return with_storage(app, body); });
}

// As read_storage, then the notifications after a success, before the caller answers; the
// listeners get the settings as the change's last transaction left them, and the windows the
// tasks it wrote. `window` is the calling window's label (empty when no window asked), and
// `answered` the task the answer carries when it is no task record (a deletion's id); a task
// record answered names itself.
template <class Body>
auto change_storage(platform::App& app, Body&& body, std::string_view window = {},
                    std::string_view answered = {}) {
  std::optional<AppSettings> settings;
  std::optional<std::vector<std::string>> task_ids;
  auto result = run_blocking_command([&] {
    return with_storage(app, [&](OpenStorage& s) {
      SettingsAtCommit reading(s.connection);
      ChangedTaskRows rows(s.connection);
      auto done = body(s);
      settings = reading.take();
      // Rows that cannot be read back leave the windows to read everything.
      if (done.ok()) {
        if (auto read = rows.task_ids(); read.ok()) task_ids = std::move(read).value();
      }
      return done;
    });
  });
  if (result.ok()) {
    DataChange change{settings ? &*settings : nullptr, task_ids ? &*task_ids : nullptr, window, answered};
    if constexpr (std::is_same_v<std::decay_t<decltype(result)>, Result<TodoTask>>) {
      change.answered = result.value().id;
    }
    notify_data_changed(app, change);
  }
  return result;
}

// The same for a command: its window is the caller.
template <class Body>
auto change_storage(platform::InvokeRequest& request, Body&& body, std::string_view answered = {}) {
  return change_storage(*request.app, std::forward<Body>(body), request.window, answered);
}

// The optimistic pre-check: no expected text passes at once; otherwise the live task with this id
// must have exactly this `updatedAt` text (byte for byte, never parsed).
Status check_expected_updated_at(OpenStorage& storage, std::string_view id,
                                 const std::optional<std::string>& expected);

// Reads one command's arguments key by key with the framework's complaint texts.
class ArgReader {
 public:
  explicit ArgReader(const platform::InvokeRequest& request) : request_(request) {}

  template <class Read>
  auto required(std::string_view key, Read&& read)
      -> Result<std::decay_t<decltype(read(std::declval<const json::Value&>()).value())>> {
    if (request_.bytes) return fail(bytes_refusal(key));
    return json::read_arg(request_.args, request_.command, key, read);
  }

  template <class Read>
  auto optional(std::string_view key, Read&& read)
      -> Result<std::optional<std::decay_t<decltype(read(std::declval<const json::Value&>()).value())>>> {
    if (request_.bytes) return fail(bytes_refusal(key));
    return json::read_optional_arg(request_.args, request_.command, key, read);
  }

  Result<std::string> text(std::string_view key);
  Result<std::optional<std::string>> optional_text(std::string_view key);
  Result<bool> boolean(std::string_view key);

  // The calling window; "current webview is not a WebviewWindow" when its label names none.
  Result<std::shared_ptr<platform::Window>> window() const;

 private:
  std::string bytes_refusal(std::string_view key) const;
  const platform::InvokeRequest& request_;
};

// A JSON text made by one of the record writers, as the answer value.
platform::Json json_answer(const std::string& text);
// The task object's text, answered as written.
platform::JsonText task_answer(const TodoTask& task);

// Answers a finished job: its value through `encode` (a tree, or a text sent as it is), or its
// message.
template <class T, class Encode>
void answer(platform::InvokeRequest& request, const Result<T>& result, Encode&& encode) {
  if (!result.ok()) {
    request.resolver.reject(result.message());
    return;
  }
  auto encoded = encode(result.value());
  if constexpr (std::is_same_v<decltype(encoded), platform::JsonText>) {
    request.resolver.resolve_text(std::move(encoded.text));
  } else {
    request.resolver.resolve(std::move(encoded));
  }
}

inline void answer_status(platform::InvokeRequest& request, const Status& result) {
  if (!result.ok())
    request.resolver.reject(result.message());
  else
    request.resolver.resolve(nullptr);
}

// Reads one argument in a handler as LARKWELL_TRY does in a function: `decl` (a declaration) takes
// the value, or the command is answered with the complaint and the handler returns before any job
// starts. The handler's request is `request`.
#define LARKWELL_ARG(decl, expr)                                                              \
  auto LARKWELL_CONCAT(larkwell_arg_, __LINE__) = (expr);                                     \
  if (!LARKWELL_CONCAT(larkwell_arg_, __LINE__).ok())                                         \
    return (void)request.resolver.reject(LARKWELL_CONCAT(larkwell_arg_, __LINE__).message()); \
  decl = std::move(LARKWELL_CONCAT(larkwell_arg_, __LINE__)).value()

// Hands the rest of the call to the blocking pool: `work(request)` runs there and answers.
void run_command_job(platform::InvokeRequest& request, std::function<void(platform::InvokeRequest&)> work);

}  // namespace larkwell
