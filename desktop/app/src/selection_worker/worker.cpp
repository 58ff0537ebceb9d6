#include "selection_worker/worker.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <thread>

#include "base/sha256.h"
#include "kit/app_context.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/termination_signals.h"
#include "selection_worker/bounded_queue.h"
#include "selection_worker/capture_thread.h"
#include "selection_worker/component.h"
#include "selection_worker/control_reader.h"
#include "selection_worker/event_writer.h"

namespace larkwell::selection {

namespace {

constexpr std::size_t kPointerQueueSize = 64;

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

void send_worker_trace(EventWriter& out, std::uint64_t epoch, TraceCode code) {
  TraceInfo info;
  info.code = code;
  out.write(Event::diagnostic(epoch, std::move(info)));
}

// One listener per session: a lock held on a file of the private runtime folder until the worker
// ends (closing the descriptor, also by the process's death, releases it).
Result<UniqueFd> take_listener_lock() {
  LARKWELL_TRY(std::filesystem::path folder, platform::private_runtime_dir(std::string(kAppIdentifier)));
  const std::filesystem::path path = folder / kListenerLockName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail_errno("cannot open the listener lock", errno);
  UniqueFd lock(fd);
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return fail_errno("another listener runs", errno);
  return lock;
}

// Readable once the parent has ended; -1 when the system cannot watch a process that way (the
// pipe's end then stops the worker alone).
int watch_parent(std::uint32_t parent_pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(parent_pid), 0);
  if (fd >= 0) return static_cast<int>(fd);
  if (errno == ESRCH) {
    // Gone already: a descriptor that reads as ended at once.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      ::close(fds[1]);
      return fds[0];
    }
  }
#endif
  (void)parent_pid;
  return -1;
}

// Readable once the worker is to end without its input's end: its parent has ended, or a
// termination signal has come (blocked since the program started, it waits here as a pending
// signal). One descriptor for both, for the input's reader; -1 when neither can be watched.
int watch_ends(std::uint32_t parent_pid) {
  UniqueFd parent(watch_parent(parent_pid));
  const sigset_t signals = platform::termination_signals();
  UniqueFd signal_fd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  UniqueFd ends(::epoll_create1(EPOLL_CLOEXEC));
  if (!ends) return parent ? parent.release() : -1;
  bool watched = false;
  for (const UniqueFd* fd : {&parent, &signal_fd}) {
    epoll_event event{};
    event.events = EPOLLIN;
    if (*fd && ::epoll_ctl(ends.get(), EPOLL_CTL_ADD, fd->get(), &event) == 0) watched = true;
  }
  if (!watched) return -1;
  // The watched descriptors stay open with the worker: the reader only asks whether one is ready.
  (void)parent.release();
  (void)signal_fd.release();
  return ends.release();
}

}  // namespace

std::optional<std::uint32_t> parse_worker_u32(std::string_view text) {
  return parse_unsigned<std::uint32_t>(text);
}
std::optional<std::uint64_t> parse_worker_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}

Result<UniqueFd> open_verified_component(const std::string& path) {
  if (path.empty() || path.front() != '/') return fail("the component path is not absolute");
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (raw < 0) return fail_errno("cannot open the component", errno);
  UniqueFd fd(raw);
  struct stat file {};
  if (::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid() ||
      (file.st_mode & 022) != 0) {
    return fail("the component file is not this user's own");
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  struct stat dir {};
  if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != ::geteuid() ||
      (dir.st_mode & 077) != 0) {
    return fail("the component folder is open to others");
  }
  LARKWELL_TRY(std::string bytes, read_up_to(fd.get(), kMaxComponentBytes));
  if (sha256(bytes) != sha256(carried_component())) return fail("the component differs from the carried one");
  return fd;
}

std::optional<PointerSample> sample_of_press(WorkerShared& shared, const platform::PointerPress& press) {
  using platform::PointerButton;
  PointerSample sample;
  sample.time = Clock::now();
  sample.window = press.window;
  const bool own = press.owner_pid == 0 || static_cast<std::uint32_t>(press.owner_pid) == shared.parent_pid ||
                   press.owner_pid == ::getpid();
  if (own) {
    if (press.button != PointerButton::left_down && press.button != PointerButton::right_down)
      return std::nullopt;
    raise_gesture_counter(shared);
    sample.message = kOwnWindowPress;
    sample.window_style = (press.layered ? 2 : 0) | (press.transparent ? 1 : 0);
    return sample;
  }
  switch (press.button) {
    case PointerButton::left_down:
      sample.message = kLeftButtonDown;
      break;
    case PointerButton::left_up:
      sample.message = kLeftButtonUp;
      break;
    case PointerButton::right_down:
      sample.message = kRightButtonDown;
      break;
    case PointerButton::wheel:
      sample.message = kMouseWheel;
      break;
  }
  sample.gesture_id =
      press.button == PointerButton::left_up ? shared.gesture_counter.load() : raise_gesture_counter(shared);
  sample.x = press.x;
  sample.y = press.y;
  sample.owner_pid = press.owner_pid;
  sample.cursor_kind = static_cast<std::uint32_t>(press.cursor);
  sample.modifier_held = press.control_or_alt;
  return sample;
}

void run_selection_listener(UniqueFd component, std::uint32_t parent_pid, std::uint64_t generation,
                            const PointerHookMaker& make_pointer_hook) {
  EventWriter& out = worker_output();
  auto shared = std::make_shared<WorkerShared>(generation, parent_pid);

  // X11 gives pointer and window positions in physical pixels already: there is no scaling mode
  // to choose, so the display-scaling step cannot fail here.

  auto lock = take_listener_lock();
  auto conflict = platform::program_may_be_running(kConflictingTool, ::getpid());
  if (!lock || !conflict || *conflict) {
    out.status(generation, kStatusListenerConflict);
    return;
  }

  auto pointer_queue = std::make_shared<BoundedQueue<PointerSample>>(kPointerQueueSize);
  auto gestures = std::make_shared<BoundedQueue<Gesture>>(1);
  std::shared_ptr<platform::PointerHook> hook = make_pointer_hook();

  std::thread capture(
      [shared, gestures, fd = component.get(), &out] { run_capture_thread(shared, gestures, fd, out); });
  std::thread hook_thread([shared, pointer_queue, hook, &out] {
    if (shared->stopping.load()) return;
    if (Status installed = hook->install(); !installed) {
      out.status(shared->epoch, kStatusHookFailed);
      return;
    }
    send_worker_trace(out, shared->epoch, TraceCode::hook_installed);
    hook->run([&](const platform::PointerPress& press) {
      if (shared->stopping.load()) return;
      if (auto sample = sample_of_press(*shared, press)) pointer_queue->try_push(*sample);
    });
  });
  ControlInput input{STDIN_FILENO, watch_ends(parent_pid)};
  // Joined, not left to run: the input's end is what stops the loop below, and a thread still
  // letting go of the hook's connection while the process exits races the exit's own clean-up.
  std::thread control([shared, pointer_queue, input, hook, &out] {
    run_control_reader(shared, pointer_queue, input, hook, out);
  });

  GestureRecognizer recognizer(generation, GestureThresholds{});
  const GestureRecognizer::Sinks sinks{
      [&](const Event& event) { out.write(event); },
      [&](const Gesture& gesture) { return gestures->try_push(gesture); },
  };
  while (auto sample = pointer_queue->pop()) {
    if (sample->message == kStopMessage) break;
    recognizer.step(*sample, shared->paused.load(), sinks);
  }

  shared->stopping.store(true);
  gestures->close();
  hook_thread.join();
  capture.join();
  control.join();  // it queued the stop: it has ended or is about to
  out.write(Event::simple(EventKind::stopped, generation));
}

}  // namespace larkwell::selection
