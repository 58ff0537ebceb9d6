#pragma once
// A fake of the official service on loopback HTTPS, for the program's tests and the end-to-end
// specs. It keeps real state, so that two data folders signed in against one fake act as two
// devices: accounts, QR sign-ins that a test confirms as the phone would, device credentials,
// access tokens with their expiry, and the extraction requests it answered (a repeated request id
// gets the same answer). Every request is logged by the underlying server; a test can script any
// path's answer there, which then comes before the fake's own.
//
// Later features add their paths with route(): the handler gets the request and, through
// authorised(), the account its bearer token belongs to.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_feedback_desk.h"
#include "testing/fake_sync_desk.h"
#include "testing/loopback_https.h"

namespace larkwell::testing {

// The service's marks on its secrets: device secrets and access tokens begin with these.
inline constexpr const char* kFakeDeviceSecretPrefix = "lds_";
inline constexpr const char* kFakeAccessTokenPrefix = "lat_";

class FakeOfficialService {
 public:
  // The service's own clock: the program's wall clock (a test clock when one is installed) moved
  // by `clock_offset`.
  explicit FakeOfficialService(const TestAuthority& authority);

  // "https://127.0.0.1:<port>/", the value for LARKWELL_API_BASE_URL.
  std::string base_url() const;
  LoopbackHttpsServer& server() { return server_; }

  // --- What the user does on the phone, and the service's knobs -------------------------------
  // Confirms the newest pending sign-in (or the one with this id) for the account; false when
  // there is none.
  bool confirm_login(const std::string& account_id,
                     const std::optional<std::string>& login_id = std::nullopt);
  bool expire_login(const std::optional<std::string>& login_id = std::nullopt);
  // Lifetime of the access tokens issued from now on.
  void set_token_lifetime(std::chrono::seconds lifetime);
  void advance_clock(std::chrono::seconds step);
  // Ends every device session of the account at the service, as the person does from the phone:
  // its tokens and device secrets are refused from now on (401). The number of devices signed out.
  std::size_t sign_out_devices(const std::string& account_id);
  // The next extraction answers (by path "extract" or "extract-batch") use this task object
  // instead of the one made from the text.
  void script_extraction(const std::string& path, nlohmann::json task);

  // --- What the service knows --------------------------------------------------------------
  struct Device {
    std::string account_id;
    std::string device_secret;
    std::string label;
    bool signed_out = false;
  };
  std::map<std::string, Device> devices() const;  // by device credential id
  std::size_t extraction_count(const std::string& request_id) const;

  // The account of a request's bearer token, when the token is current and its device signed in.
  std::optional<std::string> authorised(const LoggedRequest& request) const;

  // A path under "v1/larkwell/" answered by `handler` (for the features that add theirs).
  void route(const std::string& path, Handler handler);
  // Every path under "v1/larkwell/" that begins with `prefix` and has no route of its own.
  void route_prefix(const std::string& prefix, Handler handler);

  // Tickets, replies and screenshots under "feedback".
  FakeFeedbackDesk& feedback() { return feedback_; }
  // Tasks and navigation under "sync".
  FakeSyncDesk& sync() { return sync_; }

 private:
  struct Login {
    std::string poll_token;
    std::string status = "pending";
    std::string expires_at;
    std::string device_label;
    std::optional<std::string> account_id;
    std::optional<nlohmann::json> credentials;
  };
  struct Token {
    std::string device_credential_id;
    std::chrono::system_clock::time_point expires;
  };

  std::chrono::system_clock::time_point now() const;
  std::string stamp(std::chrono::system_clock::time_point time) const;
  nlohmann::json issue_token(const std::string& device_credential_id);  // under the lock
  ScriptedAnswer begin(const LoggedRequest& request);
  ScriptedAnswer poll(const LoggedRequest& request);
  ScriptedAnswer cancel(const LoggedRequest& request);
  ScriptedAnswer refresh(const LoggedRequest& request);
  ScriptedAnswer logout(const LoggedRequest& request);
  ScriptedAnswer extract(const LoggedRequest& request, bool batch);
  std::optional<std::string> authorised_locked(const LoggedRequest& request) const;

  LoopbackHttpsServer server_;
  FakeFeedbackDesk feedback_{*this};
  FakeSyncDesk sync_{*this};
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Handler>> prefix_routes_;  // under mutex_
  std::chrono::seconds clock_offset_{0};
  std::chrono::seconds token_lifetime_{3600};
  std::uint64_t counter_ = 0;
  std::vector<std::string> login_order_;
  std::map<std::string, Login> logins_;
  std::map<std::string, Device> devices_;
  std::map<std::string, Token> tokens_;
  std::map<std::string, nlohmann::json> extraction_answers_;  // by request id
  std::map<std::string, std::size_t> extraction_counts_;
  std::map<std::string, std::vector<nlohmann::json>> scripted_tasks_;
};

// The JSON body of an answer, compact.
ScriptedAnswer json_answer(int status, const nlohmann::json& body);
// An error answer of the service: the status and {"error": code}.
ScriptedAnswer refuse(int status, const char* code);

}  // namespace larkwell::testing
