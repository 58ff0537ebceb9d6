#include "updates/safe_exit.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <utility>

#include "base/uuid.h"
#include "kit/commands.h"
#include "kit/diagnostics_sink.h"
#include "kit/listeners.h"
#include "kit/storage_state.h"
#include "platform/app.h"
#include "platform/xdg_services.h"
#include "selection_capture/selection_state.h"
#include "selection_capture/snapshot.h"
#include "windows/main_window.h"
#include "windows/window_geometry.h"

namespace larkwell {
namespace fs = std::filesystem;
namespace {

using platform::Json;

constexpr std::string_view kWrongWindow = "此窗口不能处理程序退出";
constexpr std::string_view kStateUnavailable = "退出状态不可用";

Json request_json(const PendingSafeExit& p) {
  Json out = Json::object();
  out["requestId"] = p.request_id;
  out["deadlineMs"] = p.deadline;
  return out;
}

// Sleeps `wait` unless the program is ending; false once it is.
bool pause(std::stop_token stop, std::chrono::milliseconds wait) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, wait, [] { return false; });
  return !stop.stop_requested();
}

// One watcher per accepted request: drops the record once its installer ended or its deadline
// passed, and ends when the record is gone or another one took its place.
void watch_safe_exit_request(platform::App& app, const std::string& request_id, std::stop_token stop) {
  auto state = app.try_state<SafeExitState>();
  if (!state) return;
  while (pause(stop, std::chrono::milliseconds(250))) {
    auto pending = state->pending.lock();
    if (!pending || !pending->value() || pending->value()->request_id != request_id) return;
    if (!request_current(*pending->value(), now_millis())) {
      pending->value().reset();
      return;
    }
  }
}

// On the window thread: the last look at every condition before the exit.
std::optional<std::string> finish_safe_exit(platform::App& app, const PendingSafeExit& record) {
  if (!request_current(record, now_millis()) || !can_exit_now(app)) {
    return std::string("退出条件已变化，程序已保留，请回到安装窗口重试");
  }
  // What the next start needs is written before the exit; a failure here does not stop it.
  if (auto main = app.window(kMainWindowLabel))
    save_main_window_geometry(*main, app.try_state<WindowGeometryState>());
  if (auto diagnostics = app.try_state<DiagnosticsSink>()) diagnostics->flush();
  if (!request_current(record, now_millis())) return std::string("安装等待已结束，程序已保留，请重试");
  return std::nullopt;
}

// On the blocking pool: waits out a running store job (re-checking the installer and the deadline
// every 25 ms), then hands the last step to the window thread. None: the program is exiting.
std::optional<std::string> run_safe_exit_job(platform::App& app, PendingSafeExit record) {
  auto storage = app.try_state<StorageState>();
  for (;;) {
    if (!request_current(record, now_millis()))
      return std::string("安装窗口已关闭或等待超时，程序已保留，请重新安装");
    if (!storage) break;
    std::optional<std::string> store_error;
    const auto outcome = storage->slot.try_run([&](StorageSlot& slot) {
      if (auto* error = std::get_if<std::string>(&slot)) store_error = *error;
    });
    if (outcome == TryRunOutcome::poisoned) return std::string("保存状态异常，已停止退出，请先检查数据");
    if (outcome == TryRunOutcome::ran) {
      if (store_error) return *store_error;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto delivered = answer->get_future();
  auto shared_record = std::make_shared<PendingSafeExit>(std::move(record));
  const bool posted = app.post([&app, answer, shared_record] {
    std::optional<std::string> outcome = finish_safe_exit(app, *shared_record);
    answer->set_value(outcome);
    if (!outcome) app.request_exit(0);
  });
  if (!posted) return std::string("未能安排安全退出，程序已保留");
  answer.reset();
  try {
    return delivered.get();
  } catch (const std::future_error&) {
    return std::string("未能确认安全退出，程序已保留");
  }
}

}  // namespace

std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool installer_runs(const UniqueFd& pidfd) {
  if (!pidfd) return false;
  pollfd p{pidfd.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

bool request_current(const PendingSafeExit& request, std::uint64_t now) {
  return installer_runs(request.installer) && now < request.deadline;
}

std::optional<std::uint32_t> parse_installer_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > 0xFFFF'FFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool can_exit_now(platform::App& app) {
  // The ball's date setting for a task, a running selection action or an open selection card
  // holds what the user has not saved yet.
  if (unsaved_input_held(app)) return false;
  auto selection = app.try_state<selection::SelectionState>();
  if (!selection || selection->busy.load()) return false;
  auto mode = selection->mode.lock();
  if (!mode) return false;
  return mode->value() == selection::kModeToolbar || mode->value() == selection::kModeQuiet;
}

bool handle_safe_exit_request(platform::App& app, const std::vector<std::string>& args,
                              const std::string& cwd) {
  if (std::find(args.begin(), args.end(), kSafeExitSwitch) == args.end()) return false;
  if (args.size() != 3 || args[1] != kSafeExitSwitch) return true;
  const auto pid = parse_installer_pid(args[2]);
  if (!pid) return true;
  // Only a copy of this very program file may ask (the socket's server has checked the sender's
  // own executable already; the path it names must agree).
  fs::path claimed(args[0]);
  if (claimed.is_relative()) claimed = fs::path(cwd) / claimed;
  auto own = platform::current_program_path();
  if (!own) return true;
  auto claimed_real = resolve_path(claimed);
  auto own_real = resolve_path(*own);
  if (!claimed_real || !own_real || claimed_real->string() != own_real->string()) return true;
  if (static_cast<pid_t>(*pid) == ::getpid()) return true;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(*pid), 0));
  if (fd < 0) return true;
  UniqueFd installer(fd);
  if (!installer_runs(installer)) return true;
  auto state = app.try_state<SafeExitState>();
  if (!state || state->exiting.load()) return true;
  if (!can_exit_now(app)) {
    selection::set_selection_status_message(
        app, "安装或卸载前，请先保存或关闭划词卡片和浮球日期设置，再回到安装窗口点重试");
    (void)app.emit_to(
        kMainWindowLabel, kSystemErrorEvent,
        Json("还有划词卡片或浮球日期设置正在编辑或保存，请先处理，再回到安装窗口点重试。内容已保留。"));
    reveal_main_or_report(app);
    return true;
  }
  PendingSafeExit record{new_uuid_v4(), now_millis() + kSafeExitWindowMs, std::move(installer)};
  const Json payload = request_json(record);
  const std::string id = record.request_id;
  {
    auto pending = state->pending.lock();
    if (!pending) return true;
    pending->value() = std::move(record);
  }
  (void)app.emit_to(kMainWindowLabel, kSafeExitRequestEvent, payload);
  (void)app.spawn_thread([&app, id](std::stop_token stop) { watch_safe_exit_request(app, id, stop); });
  return true;
}

void larkwell_safe_exit_pending(platform::InvokeRequest& r) {
  if (r.window != kMainWindowLabel) return (void)r.resolver.reject(std::string(kWrongWindow));
  auto state = r.app->try_state<SafeExitState>();
  if (!state) return (void)r.resolver.reject(std::string(kStateUnavailable));
  auto pending = state->pending.lock();
  if (!pending) return (void)r.resolver.reject(std::string(kStateUnavailable));
  if (!pending->value()) return (void)r.resolver.resolve(nullptr);
  if (request_current(*pending->value(), now_millis()))
    return (void)r.resolver.resolve(request_json(*pending->value()));
  pending->value().reset();
  r.resolver.resolve(nullptr);
}

void larkwell_safe_exit_reply(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string request_id, args.text("requestId"));
  LARKWELL_ARG(std::string status, args.text("status"));
  run_command_job(
      request, [id = std::move(request_id), status = std::move(status)](platform::InvokeRequest& r) {
        platform::App& app = *r.app;
        if (r.window != kMainWindowLabel) return (void)r.resolver.reject(std::string(kWrongWindow));
        auto state = app.try_state<SafeExitState>();
        if (!state) return (void)r.resolver.reject(std::string(kStateUnavailable));
        std::optional<PendingSafeExit> taken;
        {
          auto pending = state->pending.lock();
          if (!pending) return (void)r.resolver.reject(std::string(kStateUnavailable));
          auto& slot = pending->value();
          if (!slot) return (void)r.resolver.reject("退出请求已取消，请回到安装窗口重试");
          if (slot->request_id != id || !request_current(*slot, now_millis())) {
            return (void)r.resolver.reject("退出请求已过期，请回到安装窗口重试");
          }
          if (status == "busy") return (void)r.resolver.resolve(nullptr);
          if (status == "blocked") {
            slot.reset();
            pending.reset();
            reveal_main_or_report(app);
            return (void)r.resolver.resolve(nullptr);
          }
          if (status != "ready") return (void)r.resolver.reject("退出回执无效");
          if (!can_exit_now(app)) {
            slot.reset();
            return (void)r.resolver.reject("请先保存或关闭划词卡片和浮球日期设置，再回到安装窗口点重试");
          }
          if (state->exiting.exchange(true)) return (void)r.resolver.reject("正在准备退出");
          taken = std::exchange(slot, std::nullopt);
        }
        std::optional<std::string> outcome;
        try {
          outcome = run_safe_exit_job(app, std::move(*taken));
        } catch (...) {
          outcome = std::string("退出检查未完成，程序已保留");
        }
        if (!outcome) return (void)r.resolver.resolve(nullptr);
        state->exiting.store(false);
        r.resolver.reject(*outcome);
      });
}

}  // namespace larkwell
