#pragma once
// The application handle that the rest of the program uses, whichever host runs it: windows by
// label, events to all windows or to one, managed states by type, the blocking pool and timers,
// background threads, work handed to the window thread, the desktop services and the exit.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "base/log.h"
#include "base/result.h"
#include "platform/context.h"
#include "platform/desktop_input.h"
#include "platform/invoke.h"
#include "platform/services.h"
#include "platform/state_registry.h"
#include "platform/thread_group.h"
#include "platform/timers.h"
#include "platform/window.h"
#include "platform/worker_pool.h"

namespace larkwell::platform {

enum class RunEventKind {
  exit_requested,  // may be refused with prevent_exit()
  exit,            // the loop is ending; last chance for clean-up on the window thread
};

class RunEvent {
 public:
  RunEvent(RunEventKind kind, int code) : kind_(kind), code_(code) {}
  RunEventKind kind() const { return kind_; }
  int code() const { return code_; }
  void prevent_exit() { prevented_ = true; }
  bool exit_prevented() const { return prevented_; }

 private:
  RunEventKind kind_;
  int code_;
  bool prevented_ = false;
};

class App;
class SimulatedWorker;

// Everything a host is built from.
struct AppSpec {
  AppContext context;
  std::vector<std::string> args;  // the process's arguments, program path first
  AutostartConfig autostart;
  // Called on the window thread with a second start's arguments and working folder; without it
  // the program does not keep to a single instance.
  std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)> on_second_instance;
  // Presses and releases of the registered global shortcuts, on a thread of the host's choosing.
  std::function<void(App&, const std::string& shortcut, ShortcutState state)> on_hot_key;
  // Runs once on the window thread while the host builds; an error fails the build.
  std::function<Status(App&)> setup;
  std::function<void(Window&, WindowEvent&)> on_window_event;
  std::function<void(App&, RunEvent&)> on_run_event;
  InvokeHandler invoke;
  std::size_t blocking_threads = 8;
  // The desktop host's web process loads the extensions in this folder (none when it is empty).
  std::filesystem::path web_extensions;
};

struct Services {
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Notifications> notifications;
  std::unique_ptr<GlobalHotKeys> hot_keys;
  std::unique_ptr<Autostart> autostart;
  std::unique_ptr<Opener> opener;
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<DesktopInput> desktop_input;
};

class App {
 public:
  App(AppSpec spec, Services services);
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return spec_.context; }
  const std::vector<std::string>& args() const { return spec_.args; }

  // ---- windows
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // Whether the primary pointer button (the left one, unless the user swapped the buttons) is
  // held down at this moment.
  virtual Result<bool> primary_button_down() = 0;
  // Whether a Ctrl key is held down at this moment.
  virtual Result<bool> control_key_down() = 0;
  virtual Result<DoubleClickSettings> double_click_settings() = 0;

  // ---- events to the pages: to all windows, or to the window of one label
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // ---- the window thread
  virtual bool is_window_thread() const = 0;
  // Queues a task for the window thread; false (and the task dropped) once the loop has ended.
  virtual bool post(std::function<void()> task) = 0;

  // Runs `f` on the window thread and waits for it; inline when the caller already is the window
  // thread. Nothing (or false for a void `f`) when the window thread dropped the task unrun, or
  // when the wait was refused.
  //
  // The one rule that keeps this wait from closing a circle: the window thread may take the
  // program's state locks (the close handler reads the settings under the store lock), so a thread
  // that holds a state lock never waits for the window thread. Such a wait is refused at once,
  // unrun, on every host; the window operations of the desktop host wait here, and the headless
  // host's refuse the same callers, so that tests find what would hang on a desktop.
  template <class F>
  auto run_on_window_thread(F f);

  // Whether this thread may wait for the window thread now (see run_on_window_thread); false,
  // with a line on standard error, when it holds a state lock.
  bool may_wait_for_window_thread() const;

  // Asks the loop to end with `code`; the run-event handler may refuse.
  virtual void request_exit(int code) = 0;

  // The event loop, on the thread that built the host; returns the exit code once an exit went
  // through.
  virtual int run() = 0;

  // ---- managed states, each type registered once
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.manage<T>(std::move(state));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return states_.try_get<T>();
  }
  // Only for states that set-up always registers: a missing one is a defect of the program.
  template <class T>
  T& state() const {
    auto s = states_.try_get<T>();
    if (!s) {
      log_error(std::string("managed state ") + typeid(T).name() + " is not registered");
      std::abort();
    }
    return *s;
  }

  // ---- blocking work
  bool spawn_blocking(std::function<void()> job) { return pool_.spawn(std::move(job)); }
  // The asynchronous command runner: the job gets the request (with its resolver) on the pool.
  void run_async_command(InvokeRequest request, std::function<void(InvokeRequest&)> job);
  Timers& timers() { return *timers_; }

  // A long-lived thread of the program; asked to stop (through its token) and joined when the
  // application ends.
  Status spawn_thread(std::function<void(std::stop_token)> body) { return threads_.spawn(std::move(body)); }

  // The version of the web engine that shows the windows ("2.42.5"); none when the host has none.
  virtual std::optional<std::string> web_engine_version() const { return std::nullopt; }

  // ---- per-user folders of the context's identifier
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_config_dir() const;

  // The selection worker that the headless host plays; none on a desktop.
  virtual SimulatedWorker* simulated_selection_worker() { return nullptr; }

  // ---- desktop services
  Dialogs& dialogs() { return *services_.dialogs; }
  Tray& tray() { return *services_.tray; }
  Notifications& notifications() { return *services_.notifications; }
  GlobalHotKeys& hot_keys() { return *services_.hot_keys; }
  Autostart& autostart() { return *services_.autostart; }
  Opener& opener() { return *services_.opener; }
  Clipboard& clipboard() { return *services_.clipboard; }
  DesktopInput& desktop_input() { return *services_.desktop_input; }

 protected:
  const AppSpec& spec() const { return spec_; }
  // Hosts call these on the window thread.
  void dispatch_window_event(Window& window, WindowEvent& event);
  void dispatch_run_event(RunEvent& event);
  // Stops the pool, the timers and the program's threads; the hosts call it when the loop ends.
  void stop_background_work();

  // While one lives on a thread, the first job that run_async_command starts there is kept in
  // `slot` for the thread to run itself instead of going to the pool (nothing changes for a null
  // slot).
  class KeptCommandJob {
   public:
    explicit KeptCommandJob(std::function<void()>* slot);
    ~KeptCommandJob();
    KeptCommandJob(const KeptCommandJob&) = delete;
    KeptCommandJob& operator=(const KeptCommandJob&) = delete;

   private:
    std::function<void()>* previous_;
  };

 private:
  AppSpec spec_;
  Services services_;
  StateRegistry states_;
  WorkerPool pool_;
  std::unique_ptr<ThreadTimers> timers_;
  ThreadGroup threads_;
};

namespace detail {

template <class R>
struct WindowTask {
  std::promise<std::optional<R>> promise;
  bool done = false;
  ~WindowTask() {
    if (!done) promise.set_value(std::nullopt);
  }
};

}  // namespace detail

template <class F>
auto App::run_on_window_thread(F f) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    auto ran = run_on_window_thread([f = std::move(f)]() mutable {
      f();
      return true;
    });
    return ran.has_value();
  } else {
    if (is_window_thread()) return std::optional<R>(f());
    if (!may_wait_for_window_thread()) return std::optional<R>();
    auto task = std::make_shared<detail::WindowTask<R>>();
    auto answer = task->promise.get_future();
    post([task, f = std::move(f)]() mutable {
      R result = f();  // a throwing task counts as dropped
      task->done = true;
      task->promise.set_value(std::move(result));
    });
    task.reset();
    return answer.get();
  }
}

}  // namespace larkwell::platform
