// The selection worker as a real process: its arguments, its control input and event output, its
// end, and a selection made with the mouse in another program's window on a private X server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/test_support/scoped_env.h"
#include "platform/linux/test_support/processes.h"
#include "platform/processes.h"
#include "selection_capture/launch.h"
#include "selection_worker/component.h"
#include "selection_worker/protocol.h"
#include "test_support/program_run.h"

// Last: Xlib's macros would rename what the headers above declare; this one takes back the
// `Status` that would rename ours in the sources after it in the same translation unit.
#include "platform/linux/x11_headers.h"

namespace larkwell::selection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::Child;
using platform::testing::TempDir;

const std::string& test_display() {
  static platform::testing::TestDisplay display(true);
  return display.name();
}

// Reads a worker's event lines with deadlines.
class EventStream {
 public:
  explicit EventStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // The next event; nothing at the end of the output or when none came in time.
  std::optional<Event> next(std::chrono::milliseconds wait = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (auto feed = buffer_.find('\n'); feed != std::string::npos) {
        std::string line = buffer_.substr(0, feed + 1);
        buffer_.erase(0, feed + 1);
        lines.push_back(line);
        auto event = decode_event(line);
        EXPECT_TRUE(event.ok()) << line;
        if (!event.ok()) return std::nullopt;
        return *event;
      }
      if (ended_) return std::nullopt;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n <= 0)
        ended_ = true;
      else
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads until an event matches; false when the output ended or the time ran out first.
  template <class Pred>
  bool until(Pred pred, std::chrono::milliseconds wait = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      auto event = next(left);
      if (!event) return false;
      seen.push_back(*event);
      if (pred(*event)) return true;
    }
  }

  // Every event up to the end of the output.
  std::vector<Event> rest() {
    std::vector<Event> events;
    while (auto e = next()) {
      seen.push_back(*e);
      events.push_back(*e);
    }
    return events;
  }

  std::vector<Event> seen;
  std::vector<std::string> lines;

 private:
  UniqueFd fd_;
  std::string buffer_;
  bool ended_ = false;
};

bool is_trace(const Event& e, TraceCode code) {
  return e.kind == EventKind::diagnostic && e.info.code == code;
}

class WorkerProcessTest : public ::testing::Test {
 protected:
  WorkerProcessTest()
      : runtime_(dir_.path() / "runtime"),
        data_(dir_.path() / "data"),
        env_runtime_("XDG_RUNTIME_DIR", runtime_.string()),
        env_data_("XDG_DATA_HOME", data_.string()),
        env_display_("DISPLAY", test_display()) {
    // A worker that has ended is written to as the application would: a failed write, not our end.
    ::signal(SIGPIPE, SIG_IGN);
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    auto written = write_component(data_ / "com.ostrel.todo", carried_component());
    EXPECT_TRUE(written.ok()) << written.message();
    component_ = *written;
  }

  struct Run {
    std::shared_ptr<WorkerHandle> handle;
    std::unique_ptr<EventStream> events;
    void send(const std::string& line) {
      if (auto input = handle->input.lock()) (**input)->write_line(line);
    }
  };

  Run start(std::uint64_t generation = 7) {
    auto launch = start_worker_process(test::desktop_program(), component_, generation);
    EXPECT_TRUE(launch.ok()) << launch.message();
    return Run{launch->handle, std::make_unique<EventStream>(std::move(launch->output))};
  }

  // A started worker that has its hook and its component ready.
  Run start_ready(std::uint64_t generation = 7) {
    Run run = start(generation);
    bool hooked = false, ready = false;
    EXPECT_TRUE(run.events->until([&](const Event& e) {
      hooked = hooked || is_trace(e, TraceCode::hook_installed);
      ready = ready || e.kind == EventKind::ready;
      return hooked && ready;
    })) << ::testing::PrintToString(run.events->lines);
    return run;
  }

  static pid_t pid_of(WorkerHandle& handle) { return dynamic_cast<ChildWorker&>(*handle.process).pid(); }

  static int wait_exit(WorkerHandle& handle) {
    const pid_t pid = pid_of(handle);
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  TempDir dir_;
  fs::path runtime_, data_;
  testing::ScopedEnv env_runtime_, env_data_, env_display_;
  fs::path component_;
};

TEST_F(WorkerProcessTest, ArgumentsThatEndTheProcessWithoutOutput) {
  std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime_.string()},
                                            {"XDG_DATA_HOME", data_.string()},
                                            {"DISPLAY", test_display()},
                                            {"HOME", dir_.path().string()}};
  const fs::path copy = dir_.path() / "elsewhere";
  fs::create_directories(copy);
  fs::permissions(copy, fs::perms::owner_all);
  std::string changed(carried_component());
  changed[changed.size() / 2] ^= 1;
  {
    auto fd = open_file(copy / "other.so", O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(write_all(fd->get(), changed).ok());
  }
  const fs::path open_folder = dir_.path() / "open";
  fs::create_directories(open_folder);
  fs::permissions(open_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(component_, open_folder / "tesselcore.so");
  const std::string good = component_.string();
  struct Case {
    std::vector<std::string> args;
    bool worker;  // becomes a worker: its last line is `stopped` once its input (empty here) ends
  };
  const Case cases[] = {
      {{good, "42"}, false},
      {{good, "42", "1", "extra"}, false},
      {{good, "+42", "1"}, true},
      {{good, "-42", "1"}, false},
      {{good, "42x", "1"}, false},
      {{good, "", "1"}, false},
      {{good, "4294967296", "1"}, false},
      {{good, "0", "1"}, false},
      {{"tesselcore.so", "42", "1"}, false},
      {{(copy / "other.so").string(), "42", "1"}, false},
      {{(open_folder / "tesselcore.so").string(), "42", "1"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {test::desktop_program(), "--selection-worker"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::ProgramRun program(args, env);
    std::string last;
    while (auto line = program.read_line(20s)) last = *line;
    EXPECT_EQ(program.wait(), 0) << ::testing::PrintToString(c.args) << program.error_output();
    if (c.worker) {
      EXPECT_NE(last.find("\"kind\":\"stopped\""), std::string::npos)
          << ::testing::PrintToString(c.args) << last;
    } else {
      EXPECT_EQ(last, "") << ::testing::PrintToString(c.args);
    }
  }
}

TEST_F(WorkerProcessTest, ControlLinesAndTheEndOfTheInput) {
  Run run = start_ready();
  auto resumed_ids = [&](TraceCode code) {
    std::optional<std::uint64_t> id;
    EXPECT_TRUE(run.events->until([&](const Event& e) {
      if (is_trace(e, code)) id = e.info.id;
      return id.has_value();
    }));
    return id.value_or(999);
  };
  run.send("{\"paused\":false,\"excluded_apps\":[]}\n");
  const auto first = resumed_ids(TraceCode::resumed);
  run.send("{\"paused\":false,\"excluded_apps\":[]}\n");
  EXPECT_EQ(resumed_ids(TraceCode::resumed), first);  // nothing changed: the counter stays
  run.send("{\"paused\":true,\"excluded_apps\":[]}\n");
  EXPECT_EQ(resumed_ids(TraceCode::paused), first + 1);
  run.send("{\"paused\":true,\"excluded_apps\":[]}\n");
  EXPECT_EQ(resumed_ids(TraceCode::paused), first + 2);  // a pause always counts
  run.send("{\"paused\":false,\"excluded_apps\":[\"b\",\"a\"]}\n");
  EXPECT_EQ(resumed_ids(TraceCode::resumed), first + 3);
  run.send("{\"paused\":false,\"excluded_apps\":[\"a\",\"b\"]}\n");
  EXPECT_EQ(resumed_ids(TraceCode::resumed), first + 4);  // another order is another list
  close_worker_input(*run.handle);
  auto rest = run.events->rest();
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back().kind, EventKind::stopped);
  EXPECT_EQ(rest.back().epoch, 7u);
  EXPECT_EQ(wait_exit(*run.handle), 0);
}

TEST_F(WorkerProcessTest, ABadControlLineEndsTheWorker) {
  for (const char* bad : {"\n", "{\"excluded_apps\":[]}\n", "{\"paused\":null}\n"}) {
    Run run = start_ready();
    run.send(bad);
    auto rest = run.events->rest();
    ASSERT_FALSE(rest.empty()) << bad;
    EXPECT_EQ(rest.back().kind, EventKind::stopped) << bad;
    EXPECT_EQ(wait_exit(*run.handle), 0) << bad;
  }
}

TEST_F(WorkerProcessTest, OneListenerPerSession) {
  Run first = start_ready(1);
  Run second = start(2);
  std::vector<Event> rest = second.events->rest();
  ASSERT_EQ(rest.size(), 1u) << ::testing::PrintToString(second.events->lines);
  EXPECT_EQ(rest[0], Event::status(2, "listener_conflict"));
  first.send("{\"paused\":false}\n");
  EXPECT_TRUE(first.events->until([](const Event& e) { return is_trace(e, TraceCode::resumed); }));
}

// The listener looks for the maker's selection test tool by this scan. It is tried with a name of
// this test's own: a process of the tool's real name would stop every worker on the machine.
bool may_run(const std::string& name, pid_t skip) {
  auto r = platform::program_may_be_running(name, skip);
  return !r.ok() || *r;
}

TEST(ProgramScan, FindsAProgramByItsFileNameIgnoringLetterCase) {
  TempDir dir;
  const std::string name = "LARKWELL-KESTRINE-" + std::to_string(::getpid()) + ".EXE";
  const fs::path tool = dir.path() / name;
  fs::copy_file("/bin/sleep", tool);
  fs::permissions(tool, fs::perms::owner_all);
  std::string lower = "larkwell-kestrine-" + std::to_string(::getpid()) + ".exe";
  EXPECT_EQ(may_run(lower, ::getpid()), false);
  {
    Child running = Child::start({tool.string(), "60"}, false);
    auto found = [&](const std::string& wanted) {
      for (int i = 0; i < 2000; ++i) {
        if (may_run(wanted, ::getpid())) return true;
        std::this_thread::sleep_for(10ms);
      }
      return false;
    };
    EXPECT_TRUE(found(lower));
    auto image = platform::process_image_name(running.pid());
    EXPECT_EQ(image.ok() ? *image : "", lower);
    // The same first 15 bytes, another name.
    EXPECT_EQ(may_run(lower + "x", ::getpid()), false);
    EXPECT_EQ(may_run(lower, running.pid()), false);
  }
  EXPECT_EQ(may_run(lower, ::getpid()), false);
}

TEST_F(WorkerProcessTest, TheWorkerEndsWhenItsParentDies) {
  Child parent = Child::start({"sleep", "60"}, false);
  auto launch = start_worker_process(test::desktop_program(), component_, 4, parent.pid());
  ASSERT_TRUE(launch.ok());
  EventStream events(std::move(launch->output));
  ASSERT_TRUE(events.until([](const Event& e) { return e.kind == EventKind::ready; }));
  parent.kill_now();
  auto rest = events.rest();
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back().kind, EventKind::stopped);
}

// A termination signal (the session's end reaches the worker too) winds it down as the end of its
// input does: every thread blocks those signals, so none is ended by their default action.
TEST_F(WorkerProcessTest, EachTerminationSignalEndsItAsItsInputsEndDoes) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Run run = start_ready();
    const pid_t pid = pid_of(*run.handle);
    EXPECT_EQ(test::threads_taking_termination_signals(pid), std::vector<std::string>{});
    ASSERT_EQ(::kill(pid, signal), 0);
    auto rest = run.events->rest();
    ASSERT_FALSE(rest.empty()) << ::testing::PrintToString(run.events->lines);
    EXPECT_EQ(rest.back().kind, EventKind::stopped);
    EXPECT_EQ(wait_exit(*run.handle), 0);
  }
}

// ---- a selection made with the mouse in another program

class SelectionOnScreenTest : public WorkerProcessTest {
 protected:
  SelectionOnScreenTest() {
    window_ = Child::start({LARKWELL_TEXT_WINDOW_PATH, kText}, true);
    std::string line = window_.read_line(30000);
    std::istringstream in(line);
    std::string word;
    in >> word >> left_ >> top_ >> right_ >> bottom_;
    EXPECT_EQ(word, "ready") << line;
    display_ = XOpenDisplay(test_display().c_str());
    EXPECT_NE(display_, nullptr);
  }
  ~SelectionOnScreenTest() override {
    if (display_) XCloseDisplay(display_);
  }

  void move(int x, int y) {
    XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
    XSync(display_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }

  // Drags across the whole line: the press waits for the worker to have seen it, so that the
  // pointer is still where it was pressed when the worker asks.
  void drag_across_line(Run& run) {
    const int y = (top_ + bottom_) / 2;
    move(left_ + 1, y);
    button(true);
    ASSERT_TRUE(run.events->until([](const Event& e) { return e.kind == EventKind::pointer; }));
    for (int x = left_ + 20; x < right_ + 30; x += 40) move(x, y);
    move(right_ + 30, y);
    // The program claims the selection while the drag goes on; a slow one must have done so before
    // the release, as a person's drag leaves it time to.
    for (int i = 0; i < 2000 && XGetSelectionOwner(display_, XA_PRIMARY) == 0; ++i)
      std::this_thread::sleep_for(10ms);
    button(false);
  }

  static constexpr const char* kText = "今天下午三点给王总回电话";
  Child window_;
  Display* display_ = nullptr;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

TEST_F(SelectionOnScreenTest, ADragOverTextGivesOneSelection) {
  Run run = start_ready();
  run.send("{\"paused\":false,\"excluded_apps\":[]}\n");
  ASSERT_TRUE(run.events->until([](const Event& e) { return is_trace(e, TraceCode::resumed); }));
  drag_across_line(run);
  ASSERT_TRUE(run.events->until([](const Event& e) {
    return e.kind == EventKind::selection || (is_trace(e, TraceCode::capture_result) && e.info.result != 1);
  })) << ::testing::PrintToString(run.events->lines);
  const Event& got = run.events->seen.back();
  ASSERT_EQ(got.kind, EventKind::selection) << ::testing::PrintToString(run.events->lines);
  EXPECT_EQ(got.capture.text, kText);
  EXPECT_FALSE(got.capture.exact);
  EXPECT_EQ(got.capture.app, "larkwell_selection_text_window");
  const auto& r = got.capture.rect;
  EXPECT_GE(r[0], left_ - 2);
  EXPECT_LE(r[2], right_ + 31);
  EXPECT_GE(r[1], top_);
  EXPECT_LE(r[3], bottom_);
  EXPECT_LT(r[0], r[2]);
  EXPECT_LT(r[1], r[3]);
  EXPECT_TRUE(validate_worker_event(got, 7));
  close_worker_input(*run.handle);
  auto rest = run.events->rest();
  for (const Event& e : rest) EXPECT_NE(e.kind, EventKind::selection);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back().kind, EventKind::stopped);
}

TEST_F(SelectionOnScreenTest, NoSelectionFromAnExcludedProgramOrWhilePaused) {
  Run run = start_ready();
  run.send("{\"paused\":false,\"excluded_apps\":[\"larkwell_selection_text_window\"]}\n");
  ASSERT_TRUE(run.events->until([](const Event& e) { return is_trace(e, TraceCode::resumed); }));
  drag_across_line(run);
  ASSERT_TRUE(run.events->until(
      [](const Event& e) { return is_trace(e, TraceCode::excluded) || e.kind == EventKind::selection; }));
  EXPECT_EQ(run.events->seen.back().info.app, "larkwell_selection_text_window");

  run.send("{\"paused\":true,\"excluded_apps\":[]}\n");
  ASSERT_TRUE(run.events->until([](const Event& e) { return is_trace(e, TraceCode::paused); }));
  drag_across_line(run);
  // A last control line marks the end of what the paused drag could have caused.
  run.send("{\"paused\":true,\"excluded_apps\":[]}\n");
  ASSERT_TRUE(run.events->until([](const Event& e) { return is_trace(e, TraceCode::paused); }));
  close_worker_input(*run.handle);
  run.events->rest();
  for (const Event& e : run.events->seen) {
    EXPECT_NE(e.kind, EventKind::selection);
  }
  bool queued_while_paused = false, seen_pause = false;
  for (const Event& e : run.events->seen) {
    if (is_trace(e, TraceCode::paused)) seen_pause = true;
    if (seen_pause && is_trace(e, TraceCode::gesture_queued)) queued_while_paused = true;
  }
  EXPECT_FALSE(queued_while_paused);
}

}  // namespace
}  // namespace larkwell::selection
