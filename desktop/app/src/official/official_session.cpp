#include "official/official_session.h"

#include "base/time.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "official/official_state.h"
#include "records/official_credentials_json.h"
#include "secrets/secret_store.h"

namespace larkwell {
namespace {

constexpr std::string_view kSessionEntry = "official-session";

ServiceError session_invalid(std::string_view message) {
  return make_official_error("session_invalid", std::string(message));
}

bool credentials_usable(const Credentials& c) {
  return !c.account_id.empty() && !c.device_credential_id.empty() && c.device_secret.size() >= 4 &&
         c.device_secret.starts_with(kDeviceSecretPrefix) && c.access_token.size() >= 4 &&
         c.access_token.starts_with(kAccessTokenPrefix) &&
         parse_rfc3339(c.access_token_expires_at).has_value();
}

std::int64_t whole_seconds(TimePoint time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

}  // namespace

ServiceResult<std::optional<Credentials>> load_session(const OfficialClient& client) {
  Result<std::optional<std::string>> text = read_secret(secrets_folder(client.data_directory), kSessionEntry);
  if (!text.ok()) return make_official_error("storage", "登录凭据无法读取，请重新登录");
  if (!*text) return std::optional<Credentials>();
  Result<StoredSession> stored = parse_stored_session(**text);
  if (!stored.ok()) return make_official_error("storage", "登录凭据损坏，请重新登录");
  if (stored->base_url != client.base_text) {
    return make_official_error("configuration", "官方服务地址已变更，请重新登录");
  }
  return std::optional<Credentials>(std::move(stored->credentials));
}

ServiceStatus store_session(const OfficialClient& client, Credentials credentials) {
  if (!credentials_usable(credentials)) return make_official_error("response", "登录服务返回的凭据无效");
  const std::string text = write_stored_session_json(StoredSession{client.base_text, std::move(credentials)});
  if (!write_secret(secrets_folder(client.data_directory), kSessionEntry, text).ok()) {
    return make_official_error("storage", "登录凭据无法保存，请重试");
  }
  return {};
}

ServiceResult<Credentials> ensure_access_token(const OfficialClient& client) {
  LARKWELL_TRY(std::optional<Credentials> stored, load_session(client));
  if (!stored) return session_invalid(kSignInFirstMessage);
  std::optional<TimePoint> expiry = parse_rfc3339(stored->access_token_expires_at);
  if (!expiry) return session_invalid("登录凭据无效，请重新登录");
  const std::int64_t now = whole_seconds(to_time_point(wall_now()));
  if (whole_seconds(*expiry) > now + kTokenRefreshMargin.count()) return std::move(*stored);

  json::SortedValue body = json::SortedValue::object();
  body["deviceCredentialId"] = stored->device_credential_id;
  body["deviceSecret"] = stored->device_secret;
  LARKWELL_TRY(Refreshed refreshed, send_official_request(client, HttpMethod::post, "auth/session", &body,
                                                          nullptr, parse_refreshed));

  // A sign-out or another sign-in may have finished while the refresh was out: never write the
  // old session back over it.
  LARKWELL_TRY(std::optional<Credentials> now_stored, load_session(client));
  if (!now_stored) return make_official_error("session_changed", "账号已退出，同步已停止");
  if (now_stored->account_id != stored->account_id ||
      now_stored->device_credential_id != stored->device_credential_id) {
    return make_official_error("session_changed", std::string(kAccountSwitchedMessage));
  }
  Credentials renewed = std::move(*stored);
  renewed.access_token = std::move(refreshed.access_token);
  renewed.access_token_expires_at = std::move(refreshed.access_token_expires_at);
  LARKWELL_TRY_STATUS(store_session(client, renewed));
  return renewed;
}

ServiceResult<AccountBinding> require_official_account(const OfficialClient& client) {
  LARKWELL_TRY(std::optional<Credentials> stored, load_session(client));
  if (!stored) return session_invalid(kSignInFirstMessage);
  return AccountBinding{client.base_text, stored->account_id};
}

bool session_matches_account(const OfficialClient& client, std::string_view base_url,
                             std::string_view account_id) {
  if (base_url != client.base_text) return false;
  ServiceResult<std::optional<Credentials>> stored = load_session(client);
  return stored.ok() && *stored && (*stored)->account_id == account_id;
}

ServiceResult<OfficialAccess> obtain_official_access(const OfficialClient& client) {
  LARKWELL_TRY(Credentials credentials, ensure_access_token(client));
  return OfficialAccess{client.base_text, std::move(credentials)};
}

void forget_refused_token(const OfficialClient& client, const Credentials& credentials) {
  ServiceResult<std::optional<Credentials>> stored = load_session(client);
  if (!stored.ok() || !*stored || (*stored)->access_token != credentials.access_token) return;
  Credentials expired = std::move(**stored);
  expired.access_token_expires_at = "1970-01-01T00:00:00Z";
  // A session that cannot be written keeps its token; the next request is refused the same way.
  (void)store_session(client, std::move(expired));
}

namespace detail {

ServiceStatus check_session_owner(const OfficialClient& client, const Credentials& credentials) {
  LARKWELL_TRY(std::optional<Credentials> stored, load_session(client));
  if (!stored) return session_invalid(kSignInFirstMessage);
  if (stored->account_id != credentials.account_id ||
      stored->device_credential_id != credentials.device_credential_id) {
    return make_official_error("session_changed", std::string(kAccountSwitchedMessage));
  }
  return {};
}

}  // namespace detail

Result<std::filesystem::path> locked_data_directory(platform::App& app) {
  return with_storage(app, "本地数据不可用",
                      [](OpenStorage& open) -> Result<std::filesystem::path> { return open.app_data_dir; });
}

namespace {

Status run_official_logout(platform::App& app, const std::filesystem::path& data_directory,
                           std::shared_ptr<DiagnosticsSink> diagnostics) {
  auto slots = app.state<OfficialServiceState>().slots.lock();
  if (!slots) return fail(std::string(kOfficialStateBrokenMessage));
  ServiceResult<OfficialClient> client = build_official_client(data_directory, kOfficialRequestTimeout);
  if (!client.ok()) return fail(client.error().message);
  client->diagnostics = std::move(diagnostics);

  ServiceStatus signed_out = [&]() -> ServiceStatus {
    LARKWELL_TRY(Credentials credentials, ensure_access_token(*client));
    json::SortedValue body = json::SortedValue::object();
    LARKWELL_TRY(json::Value ignored, send_official_request(*client, HttpMethod::post, "auth/logout", &body,
                                                            &credentials.access_token, read_any_json));
    (void)ignored;
    return {};
  }();
  // No session, an unreadable expiry, or the service's 401: the device is signed out already.
  if (!signed_out.ok() && signed_out.error().code != "session_invalid")
    return fail(signed_out.error().message);

  if (!remove_secret(secrets_folder(client->data_directory), kSessionEntry).ok()) {
    return fail("本机登录凭据未能清除");
  }
  (*slots)->pending_login.reset();
  (*slots)->pending_extraction.reset();
  return {};
}

Status run_sign_out_listeners(platform::App& app) {
  OfficialServiceState& state = app.state<OfficialServiceState>();
  for (const auto& listener : state.sign_out_listeners.handlers()) LARKWELL_TRY_STATUS(listener(app));
  return {};
}

}  // namespace

void on_official_sign_out(platform::App& app, std::function<Status(platform::App&)> listener) {
  app.state<OfficialServiceState>().sign_out_listeners.add(std::move(listener));
}

void larkwell_official_logout(platform::InvokeRequest& request) {
  // Before anything else, so that a sign-in still waiting for the service ends as cancelled.
  request.app->state<OfficialServiceState>().advance_generation();
  run_command_job(request, [](platform::InvokeRequest& r) {
    platform::App& app = *r.app;
    Result<std::filesystem::path> folder = locked_data_directory(app);
    if (!folder.ok()) return (void)r.resolver.reject(folder.message());
    std::shared_ptr<DiagnosticsSink> diagnostics = app.try_state<DiagnosticsSink>();
    Status job = [&]() -> Status {
      try {
        return run_official_logout(app, *folder, std::move(diagnostics));
      } catch (...) {
        return fail("官方服务操作未完成");
      }
    }();
    if (!job.ok()) return (void)r.resolver.reject(job.message());
    Status heard = [&]() -> Status {
      try {
        return run_sign_out_listeners(app);
      } catch (...) {
        return fail(std::string(kJobIncompleteMessage));
      }
    }();
    if (!heard.ok()) return (void)r.resolver.reject(heard.message());
    r.resolver.resolve(nullptr);
  });
}

}  // namespace larkwell
