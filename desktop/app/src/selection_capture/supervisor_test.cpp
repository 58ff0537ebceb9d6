#include "selection_capture/supervisor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "base/test_support/scoped_env.h"
#include "kit/copy_lock.h"
#include "platform/linux/test_support/processes.h"
#include "platform/thread_group.h"
#include "selection_worker/component.h"
#include "selection_worker/event_writer.h"
#include "test_support/program_run.h"

namespace larkwell::selection {
namespace {

using namespace std::chrono_literals;

// The test owns the supervisor's threads as the application does.
ThreadSpawner spawner_of(platform::ThreadGroup& threads) {
  return [&threads](std::function<void(std::stop_token)> body) { return threads.spawn(std::move(body)); };
}

template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 3000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// A worker that the test plays: it writes the worker's output and reads what the application sent.
struct PlayedWorker : WorkerEndpoint {
  std::mutex mutex;
  std::vector<std::string> lines;
  bool closed = false;
  std::atomic<bool> exited{false};
  void write_line(std::string_view line) override {
    std::lock_guard lock(mutex);
    if (!closed) lines.emplace_back(line);
  }
  void close_input() override {
    std::lock_guard lock(mutex);
    closed = true;
  }
  bool has_exited() override { return exited.load(); }
};

struct PlayedLauncher : WorkerLauncher {
  struct Started {
    PlayedWorker* worker;
    UniqueFd output;  // the worker's end of its output
    std::uint64_t generation;
  };
  std::mutex mutex;
  std::vector<Started> started;
  Result<WorkerLaunch> launch(std::uint64_t generation) override {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    auto worker = std::make_unique<PlayedWorker>();
    PlayedWorker* raw = worker.get();
    std::lock_guard lock(mutex);
    started.push_back({raw, UniqueFd(fds[1]), generation});
    return WorkerLaunch{std::make_shared<WorkerHandle>(std::move(worker)), UniqueFd(fds[0]), {}};
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return started.size();
  }
  Started& at(std::size_t i) {
    std::lock_guard lock(mutex);
    return started.at(i);
  }
};

class SupervisorTest : public ::testing::Test {
 protected:
  SupervisorTest() { ::signal(SIGPIPE, SIG_IGN); }
  std::shared_ptr<PlayedLauncher> launcher = std::make_shared<PlayedLauncher>();
  std::shared_ptr<RecordedWorkerEvents> events = std::make_shared<RecordedWorkerEvents>();
  std::shared_ptr<SelectionState> state =
      std::make_shared<SelectionState>(launcher, events, spawner_of(threads));
  SelectionCapturePreferences on{true, {"wps.exe"}, default_selection_actions()};
  // Declared last, so that the readers and restart waits are stopped and joined first.
  platform::ThreadGroup threads;

  void say(std::size_t worker, const Event& event) {
    std::string line = encode_event(event) + "\n";
    ASSERT_TRUE(write_all(launcher->at(worker).output.get(), line).ok());
  }
  bool has_trace(TraceCode code) {
    for (const auto& t : events->traces()) {
      if (t.code == code) return true;
    }
    return false;
  }
};

TEST_F(SupervisorTest, AStartSendsTheExcludedProgramsThenResumes) {
  ASSERT_TRUE(start_selection_worker(state, on, {}).ok());
  ASSERT_EQ(launcher->count(), 1u);
  EXPECT_EQ(launcher->at(0).generation, 1u);
  EXPECT_EQ(state->epoch.load(), 1u);
  EXPECT_EQ(events->status(), "正在启动划词按钮…");
  {
    std::lock_guard lock(launcher->at(0).worker->mutex);
    EXPECT_EQ(launcher->at(0).worker->lines,
              (std::vector<std::string>{"{\"paused\":true,\"excluded_apps\":[\"wps.exe\"]}\n",
                                        "{\"paused\":false,\"excluded_apps\":[\"wps.exe\"]}\n"}));
  }
  say(0, Event::simple(EventKind::ready, 1));
  EXPECT_TRUE(eventually([&] { return events->status() == "划词按钮已开启"; }));
  // Saving other preferences while it runs: the same worker and epoch, a new control line.
  SelectionCapturePreferences changed = on;
  changed.excluded_apps = {};
  ASSERT_TRUE(start_selection_worker(state, changed, {}).ok());
  EXPECT_EQ(launcher->count(), 1u);
  EXPECT_EQ(state->epoch.load(), 1u);
  std::lock_guard lock(launcher->at(0).worker->mutex);
  EXPECT_EQ(launcher->at(0).worker->lines.back(), "{\"paused\":false,\"excluded_apps\":[]}\n");
}

TEST_F(SupervisorTest, HowTheReaderEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // after which the worker's output closes
    const char* status;
    bool stopped_trace;
    bool rejected;
  };
  const Case cases[] = {
      {"output ends", {}, "划词组件已停止，可在设置中重新开启", true, false},
      {"a status",
       {R"({"kind":"status","version":1,"epoch":1,"code":"listener_conflict"})"},
       "另一个划词测试版正在监听，请先退出旧测试版",
       false,
       false},
      {"an unknown status",
       {R"({"kind":"status","version":1,"epoch":1,"code":"odd"})"},
       "划词组件未能启动，可关闭后重新开启",
       false,
       false},
      {"an older epoch",
       {R"({"kind":"ready","version":1,"epoch":0})"},
       "划词组件已停止，可在设置中重新开启",
       true,
       true},
      {"a bad line", {"\n"}, "划词组件已停止，可在设置中重新开启", true, true},
      {"stopped, then the end",
       {R"({"kind":"stopped","version":1,"epoch":1})"},
       "划词组件已停止，可在设置中重新开启",
       true,
       false},
  };
  for (const Case& c : cases) {
    launcher = std::make_shared<PlayedLauncher>();
    events = std::make_shared<RecordedWorkerEvents>();
    state = std::make_shared<SelectionState>(launcher, events, spawner_of(threads));
    ASSERT_TRUE(start_selection_worker(state, on, {}).ok());
    for (const auto& line : c.lines) ASSERT_TRUE(write_all(launcher->at(0).output.get(), line + "\n").ok());
    launcher->at(0).output.reset();
    PlayedWorker* worker = launcher->at(0).worker;
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(worker->mutex);
      return worker->closed;
    })) << c.name;
    EXPECT_TRUE(eventually([&] { return events->status() == c.status; }))
        << c.name << ": " << events->status();
    if (c.stopped_trace) {
      EXPECT_TRUE(eventually([&] { return has_trace(TraceCode::stopped); })) << c.name;
    }
    EXPECT_EQ(has_trace(TraceCode::stopped), c.stopped_trace) << c.name;
    EXPECT_EQ(has_trace(TraceCode::protocol_rejected), c.rejected) << c.name;
  }
}

TEST_F(SupervisorTest, AReplacedWorkerNoLongerChangesTheStatus) {
  ASSERT_TRUE(start_selection_worker(state, on, {}).ok());
  SelectionCapturePreferences off = on;
  off.enabled = false;
  ASSERT_TRUE(start_selection_worker(state, off, {}).ok());
  EXPECT_EQ(state->epoch.load(), 2u);
  events->set_status("kept");
  say(0, Event::simple(EventKind::ready, 1));
  launcher->at(0).output.reset();
  EXPECT_TRUE(eventually([&] { return has_trace(TraceCode::stopped); }));
  EXPECT_EQ(events->status(), "kept");
}

TEST_F(SupervisorTest, SwitchedOffAndOnAgainWaitsForTheOldWorker) {
  std::atomic<int> restarts{0};
  auto restart = [&] {
    ++restarts;
    (void)start_selection_worker(state, on, {});
  };
  ASSERT_TRUE(start_selection_worker(state, on, restart).ok());
  SelectionCapturePreferences off = on;
  off.enabled = false;
  ASSERT_TRUE(start_selection_worker(state, off, restart).ok());
  ASSERT_TRUE(start_selection_worker(state, on, restart).ok());
  EXPECT_EQ(events->status(), "正在等待上一次取词正常结束…");
  EXPECT_TRUE(state->restart_pending.load());
  ASSERT_TRUE(start_selection_worker(state, on, restart).ok());  // no second restart wait
  launcher->at(0).worker->exited = true;
  EXPECT_TRUE(eventually([&] { return launcher->count() == 2; }));
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_FALSE(state->restart_pending.load());
  EXPECT_EQ(launcher->at(1).generation, 3u);
}

TEST_F(SupervisorTest, TheOwnerOfTheThreadsEndsTheOutputReaderAndTheRestartWait) {
  std::atomic<int> restarts{0};
  auto restart = [&] { ++restarts; };
  ASSERT_TRUE(start_selection_worker(state, on, restart).ok());
  SelectionCapturePreferences off = on;
  off.enabled = false;
  ASSERT_TRUE(start_selection_worker(state, off, restart).ok());
  ASSERT_TRUE(start_selection_worker(state, on, restart).ok());
  ASSERT_TRUE(state->restart_pending.load());
  // The old worker neither exits nor ends its output; both threads still end, and are joined here.
  threads.stop();
  EXPECT_FALSE(state->restart_pending.load());
  EXPECT_EQ(restarts.load(), 0);
  EXPECT_TRUE(has_trace(TraceCode::stopped));
}

// ---- the real worker process

// A start may come from the thread that waits for an old worker's exit.
struct ProcessLauncher : WorkerLauncher {
  std::filesystem::path component;
  Result<WorkerLaunch> launch(std::uint64_t generation) override {
    auto launched = start_worker_process(test::desktop_program(), component, generation);
    std::lock_guard lock(mutex);
    if (launched) pids.push_back(dynamic_cast<ChildWorker&>(*launched->handle->process).pid());
    return launched;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return pids.size();
  }
  pid_t pid(std::size_t i) {
    std::lock_guard lock(mutex);
    return pids.at(i);
  }

 private:
  std::mutex mutex;
  std::vector<pid_t> pids;
};

TEST(SupervisedWorker, AKilledWorkerIsReportedAndTheNextStartRunsANewOne) {
  ::signal(SIGPIPE, SIG_IGN);
  platform::testing::TempDir dir;
  static platform::testing::TestDisplay display(true);
  std::filesystem::create_directories(dir.path() / "runtime");
  std::filesystem::permissions(dir.path() / "runtime", std::filesystem::perms::owner_all);
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "runtime").string());
  testing::ScopedEnv shown("DISPLAY", display.name());
  auto launcher = std::make_shared<ProcessLauncher>();
  auto component = write_component(dir.path() / "data", carried_component());
  ASSERT_TRUE(component.ok()) << component.message();
  launcher->component = *component;
  auto events = std::make_shared<RecordedWorkerEvents>();
  platform::ThreadGroup threads;
  auto state = std::make_shared<SelectionState>(launcher, events, spawner_of(threads));
  SelectionCapturePreferences on{true, {}, default_selection_actions()};
  // As the application restarts: the same start once the old worker has exited. It runs on the
  // thread that waited, so it holds what it uses.
  const std::function<void()> restart = [state, on] { (void)start_selection_worker(state, on, {}); };

  ASSERT_TRUE(start_selection_worker(state, on, restart).ok());
  ASSERT_TRUE(eventually([&] { return events->status() == "划词按钮已开启"; })) << events->status();
  ::kill(launcher->pid(0), SIGKILL);
  ASSERT_TRUE(eventually([&] { return events->status() == "划词组件已停止，可在设置中重新开启"; }))
      << events->status();
  // The killed worker's output ends a moment before the system lets it be reaped: a start within
  // that moment waits for its exit and then runs the new one.
  ASSERT_TRUE(start_selection_worker(state, on, restart).ok());
  ASSERT_TRUE(eventually([&] { return launcher->count() == 2u; })) << events->status();
  EXPECT_EQ(state->epoch.load(), 2u);
  ASSERT_TRUE(eventually([&] { return events->status() == "划词按钮已开启"; })) << events->status();
  stop_selection_worker(*state);
  int status = 0;
  EXPECT_EQ(::waitpid(launcher->pid(1), &status, 0), launcher->pid(1));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- the one writer and the copy lock

TEST(WorkerEvents, FourWritersNeverSpliceLines) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EventWriter writer(fds[1]);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        writer.write(Event::selection(9, {static_cast<std::uint64_t>(i),
                                          std::string(3000, static_cast<char>('a' + t)),
                                          "x",
                                          {0, 0, 1, 1},
                                          false}));
      }
    });
  }
  std::thread closer([&] {
    for (auto& th : threads) th.join();
    ::close(fds[1]);
  });
  LineReader reader(fds[0]);
  int lines = 0;
  for (;;) {
    auto line = reader.next_line();
    ASSERT_TRUE(line.ok());
    if (!*line) break;
    auto event = decode_event(**line);
    ASSERT_TRUE(event.ok()) << line->value().substr(0, 80);
    EXPECT_EQ(event->capture.text.find_first_not_of(event->capture.text[0]), std::string::npos);
    ++lines;
  }
  closer.join();
  ::close(fds[0]);
  EXPECT_EQ(lines, 800);
}

TEST(SelectionCopyLock, OneBorrowingAtATime) {
  platform::testing::TempDir dir;
  {
    auto first = acquire_selection_copy_lock(dir.path());
    ASSERT_TRUE(first.ok()) << first.message();
    auto again = acquire_selection_copy_lock(dir.path());  // the holding thread may take it again
    EXPECT_TRUE(again.ok());
    std::thread([&] {
      auto other = acquire_selection_copy_lock(dir.path());
      ASSERT_FALSE(other.ok());
      EXPECT_EQ(other.message(), "正在获取选中文字，请稍后再试");
    }).join();
  }
  // Another process holds it, then dies: the next borrowing succeeds.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    auto held = acquire_selection_copy_lock(dir.path());
    char c = held.ok() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  auto busy = acquire_selection_copy_lock(dir.path());
  EXPECT_FALSE(busy.ok());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(acquire_selection_copy_lock(dir.path()).ok());
  EXPECT_EQ(acquire_selection_copy_lock(dir.path() / "missing").message(), "选文复制暂不可用");
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace larkwell::selection
