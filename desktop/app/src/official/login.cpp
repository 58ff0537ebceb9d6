#include "official/login.h"

#include <algorithm>
#include <array>

#include "kit/commands.h"
#include "official/official_session.h"
#include "records/command_error_answer.h"
#include "records/official_login_json.h"

namespace larkwell {
namespace {

constexpr std::size_t kShortestQrCode = 22;
constexpr std::size_t kLongestQrCode = 900'000;

json::SortedValue attempt_body(const LoginAttempt& attempt) {
  json::SortedValue body = json::SortedValue::object();
  body["loginId"] = attempt.login_id;
  body["pollToken"] = attempt.poll_token;
  return body;
}

bool qr_code_acceptable(std::string_view url) {
  return url.size() >= kShortestQrCode && url.size() <= kLongestQrCode &&
         (url.starts_with("data:image/png;base64,") || url.starts_with("data:image/jpeg;base64,"));
}

ServiceError cancelled() { return make_official_error("cancelled", "本次登录已取消"); }

ServiceStatus cancel_at_service(const OfficialClient& client, const LoginAttempt& attempt) {
  json::SortedValue body = attempt_body(attempt);
  LARKWELL_TRY(json::Value ignored,
               send_official_request(client, HttpMethod::post, "auth/cancel", &body, nullptr, read_any_json));
  (void)ignored;
  return {};
}

// The frame of the four sign-in jobs: the data directory, then the OfficialServiceState lock for
// the whole job, then the client with a 40 s time-out.
template <class Job>
auto with_official_client(platform::App& app, const std::filesystem::path& data_directory,
                          std::shared_ptr<DiagnosticsSink> diagnostics, Job&& job)
    -> decltype(job(std::declval<const OfficialClient&>(), std::declval<OfficialSlots&>())) {
  OfficialServiceState& state = app.state<OfficialServiceState>();
  auto slots = state.slots.lock();
  if (!slots) return make_official_error("storage", std::string(kOfficialStateBrokenMessage));
  ServiceResult<OfficialClient> client = build_official_client(data_directory, kOfficialRequestTimeout);
  if (!client.ok()) return std::move(client).error();
  client->diagnostics = std::move(diagnostics);
  return job(*client, **slots);
}

// Runs a command's job on the blocking pool; a job that ends abnormally answers `incomplete`.
template <class Work>
void run_official_job(platform::InvokeRequest& request, Work work, platform::Json incomplete) {
  run_command_job(request,
                  [work = std::move(work), incomplete = std::move(incomplete)](platform::InvokeRequest& r) {
                    try {
                      work(r);
                    } catch (...) {
                      r.resolver.reject(incomplete);
                    }
                  });
}

platform::Json poll_failure(std::string_view code, std::string message) {
  return platform::Json::parse(
      encode_command_error_answer(classify_official_error_retryable(code, std::move(message))));
}

}  // namespace

void larkwell_official_begin(platform::InvokeRequest& request) {
  OfficialServiceState& state = request.app->state<OfficialServiceState>();
  const std::uint64_t generation = state.advance_generation();
  run_official_job(
      request,
      [generation](platform::InvokeRequest& r) {
        Result<std::filesystem::path> folder = locked_data_directory(*r.app);
        if (!folder.ok()) return (void)r.resolver.reject(folder.message());
        OfficialServiceState& service = r.app->state<OfficialServiceState>();
        ServiceResult<LoginState> begun =
            with_official_client(*r.app, *folder, r.app->try_state<DiagnosticsSink>(),
                                 [&](const OfficialClient& client, OfficialSlots& slots) {
                                   return begin_login(client, slots, service, generation);
                                 });
        if (!begun.ok()) return (void)r.resolver.reject(begun.error().message);
        r.resolver.resolve_text(encode_login_state(*begun));
      },
      platform::Json("官方服务操作未完成"));
}

void larkwell_official_poll(platform::InvokeRequest& request) {
  OfficialServiceState& state = request.app->state<OfficialServiceState>();
  const std::uint64_t generation = state.generation();
  run_official_job(
      request,
      [generation](platform::InvokeRequest& r) {
        Result<std::filesystem::path> folder = locked_data_directory(*r.app);
        if (!folder.ok()) return (void)r.resolver.reject(poll_failure("", folder.message()));
        OfficialServiceState& service = r.app->state<OfficialServiceState>();
        ServiceResult<LoginState> polled =
            with_official_client(*r.app, *folder, r.app->try_state<DiagnosticsSink>(),
                                 [&](const OfficialClient& client, OfficialSlots& slots) {
                                   return poll_login(client, slots, service, generation);
                                 });
        if (!polled.ok()) {
          return (void)r.resolver.reject(poll_failure(polled.error().code, polled.error().message));
        }
        r.resolver.resolve_text(encode_login_state(*polled));
      },
      poll_failure("", "读取登录状态未完成"));
}

void larkwell_official_cancel(platform::InvokeRequest& request) {
  request.app->state<OfficialServiceState>().advance_generation();
  run_official_job(
      request,
      [](platform::InvokeRequest& r) {
        Result<std::filesystem::path> folder = locked_data_directory(*r.app);
        if (!folder.ok()) return (void)r.resolver.reject(folder.message());
        ServiceStatus done = with_official_client(
            *r.app, *folder, r.app->try_state<DiagnosticsSink>(),
            [](const OfficialClient& client, OfficialSlots& slots) { return cancel_login(client, slots); });
        if (!done.ok()) return (void)r.resolver.reject(done.error().message);
        r.resolver.resolve(nullptr);
      },
      platform::Json("官方服务操作未完成"));
}

void larkwell_official_account(platform::InvokeRequest& request) {
  run_official_job(
      request,
      [](platform::InvokeRequest& r) {
        Result<std::filesystem::path> folder = locked_data_directory(*r.app);
        if (!folder.ok()) return (void)r.resolver.reject(folder.message());
        auto slots = r.app->state<OfficialServiceState>().slots.lock();
        if (!slots) return (void)r.resolver.reject(std::string(kOfficialStateBrokenMessage));
        ServiceResult<AccountState> account = read_account_state(*folder);
        if (!account.ok()) return (void)r.resolver.reject(account.error().message);
        r.resolver.resolve_text(encode_account_state(*account));
      },
      platform::Json("读取账号状态未完成"));
}

std::uint64_t clamp_poll_interval(std::uint64_t milliseconds) {
  return std::clamp<std::uint64_t>(milliseconds, 1000, 10000);
}

ServiceResult<LoginState> begin_login(const OfficialClient& client, OfficialSlots& slots,
                                      const OfficialServiceState& state, std::uint64_t generation) {
  std::optional<LoginAttempt> previous = std::exchange(slots.pending_login, std::nullopt);
  if (previous) LARKWELL_TRY_STATUS(cancel_at_service(client, *previous));

  json::SortedValue body = json::SortedValue::object();
  body["deviceLabel"] = kDeviceLabel;
  LARKWELL_TRY(LoginAttempt attempt, send_official_request(client, HttpMethod::post, "auth/begin", &body,
                                                           nullptr, parse_login_attempt));
  if (!qr_code_acceptable(attempt.qr_code_data_url)) {
    return make_official_error("response", "二维码格式无效，请重新获取");
  }
  LoginState answer{"pending", attempt.qr_code_data_url, attempt.expires_at,
                    clamp_poll_interval(attempt.poll_interval_ms), std::nullopt};
  slots.pending_login = std::move(attempt);
  // Left pending on purpose: the command that changed the generation cancels it at the service.
  if (state.generation() != generation) return cancelled();
  return answer;
}

ServiceResult<LoginState> poll_login(const OfficialClient& client, OfficialSlots& slots,
                                     const OfficialServiceState& state, std::uint64_t generation) {
  if (!slots.pending_login) return make_official_error("login_missing", "请重新开始登录");
  const LoginAttempt& pending = *slots.pending_login;
  json::SortedValue body = attempt_body(pending);
  LARKWELL_TRY(Poll poll,
               send_official_request(client, HttpMethod::post, "auth/poll", &body, nullptr, parse_poll));
  if (state.generation() != generation) return cancelled();
  if (poll.product != "larkwell") return make_official_error("response", "登录状态无效");
  static constexpr std::array<std::string_view, 4> known = {"pending", "confirmed", "expired", "cancelled"};
  if (std::find(known.begin(), known.end(), poll.status) == known.end()) {
    return make_official_error("response", "登录状态无效");
  }
  std::optional<AccountState> account;
  if (poll.status == "confirmed") {
    if (!poll.credentials) return make_official_error("response", "登录凭据缺失");
    if (state.generation() != generation) return cancelled();
    std::string account_id = poll.credentials->account_id;
    LARKWELL_TRY_STATUS(store_session(client, std::move(*poll.credentials)));
    account = AccountState{true, true, std::move(account_id), "已登录 Larkwell"};
  }
  LoginState answer{poll.status, std::nullopt, poll.expires_at, clamp_poll_interval(pending.poll_interval_ms),
                    std::move(account)};
  if (poll.status != "pending") slots.pending_login.reset();
  return answer;
}

ServiceStatus cancel_login(const OfficialClient& client, OfficialSlots& slots) {
  std::optional<LoginAttempt> pending = std::exchange(slots.pending_login, std::nullopt);
  if (!pending) return {};
  return cancel_at_service(client, *pending);
}

ServiceResult<AccountState> read_account_state(const std::filesystem::path& data_directory) {
  ServiceResult<OfficialClient> client = build_official_client(data_directory, kOfficialRequestTimeout);
  if (!client.ok()) return AccountState{false, false, std::nullopt, client.error().message};
  LARKWELL_TRY(std::optional<Credentials> session, load_session(*client));
  if (!session) return AccountState{true, false, std::nullopt, "扫码登录后可使用官方智能整理与同步"};
  ServiceResult<Credentials> current = ensure_access_token(*client);
  if (!current.ok()) {
    if (current.error().code == "session_invalid") {
      return AccountState{true, false, std::nullopt, current.error().message};
    }
    return std::move(current).error();
  }
  return AccountState{true, true, current->account_id, "已登录 Larkwell"};
}

}  // namespace larkwell
