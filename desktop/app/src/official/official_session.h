#pragma once
// The device session with the official service: the device credentials and the current access
// token, kept with the service address they belong to in the secret entry `official-session`.
// The session is never cached: every operation reads the entry again, so a sign-in, refresh or
// sign-out by one job is what the next read of any other sees.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "official/official_client.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/official_credentials.h"

namespace larkwell {

// The service's marks on its secrets (three lower-case letters and an underscore each).
inline constexpr std::string_view kDeviceSecretPrefix = "lds_";
inline constexpr std::string_view kAccessTokenPrefix = "lat_";
// A token with at most this much time left is refreshed before use.
inline constexpr std::chrono::seconds kTokenRefreshMargin{30};

inline constexpr std::string_view kSignInFirstMessage = "请先登录 Larkwell";
inline constexpr std::string_view kAccountSwitchedMessage = "账号已切换，同步已停止";

// The pair that sync bookkeeping is keyed on: the service address and the signed-in account.
struct AccountBinding {
  std::string base_url;
  std::string account_id;
  bool operator==(const AccountBinding&) const = default;
};

struct OfficialAccess {
  std::string base_url;
  Credentials credentials;
};

ServiceResult<std::optional<Credentials>> load_session(const OfficialClient& client);
ServiceStatus store_session(const OfficialClient& client, Credentials credentials);
// The stored credentials, refreshed through `auth/session` first when at most 30 s are left.
ServiceResult<Credentials> ensure_access_token(const OfficialClient& client);
ServiceResult<AccountBinding> require_official_account(const OfficialClient& client);
bool session_matches_account(const OfficialClient& client, std::string_view base_url,
                             std::string_view account_id);
ServiceResult<OfficialAccess> obtain_official_access(const OfficialClient& client);
// The service refused this access token (401): the session keeps its device credentials, and the
// token counts as expired from now on, so that the account view and the next request ask the
// service again (a refresh, which the service refuses too when the session has ended there)
// instead of trusting it. Nothing changes when the stored session holds another token.
void forget_refused_token(const OfficialClient& client, const Credentials& credentials);

namespace detail {
// Whether the stored session still belongs to these credentials' account and device.
ServiceStatus check_session_owner(const OfficialClient& client, const Credentials& credentials);
}  // namespace detail

// A request made for one account: the stored session must belong to it before and after the
// request, else the result is dropped ("账号已切换，同步已停止"). The caller's token is used as
// it is, never refreshed here. Sync and navigation sync build their four requests on it.
template <class Read>
auto account_bound_request(const OfficialClient& client, const Credentials& credentials, HttpMethod method,
                           std::string_view path, OfficialBody body, Read&& read, AnswerLimit limit = {})
    -> decltype(send_official_request(client, method, path, body, nullptr, read)) {
  if (ServiceStatus before = detail::check_session_owner(client, credentials); !before.ok()) {
    return std::move(before).error();
  }
  auto outcome = send_official_request(client, method, path, body, &credentials.access_token, read, limit);
  if (ServiceStatus after = detail::check_session_owner(client, credentials); !after.ok()) {
    return std::move(after).error();
  }
  return outcome;
}

// The data directory of the open store (the folder whose `secrets` holds the session), read
// under the store lock and released at once; or the user message.
Result<std::filesystem::path> locked_data_directory(platform::App& app);

// Adds what a feature does after a sign-out (the feedback badge emptied, the official smart
// arrangement turned off); the first failure is the sign-out's answer. The set-up registers the
// OfficialServiceState first.
void on_official_sign_out(platform::App& app, std::function<Status(platform::App&)> listener);

// The sign-out command: the session removed, then the sign-out listeners.
void larkwell_official_logout(platform::InvokeRequest& request);

}  // namespace larkwell
