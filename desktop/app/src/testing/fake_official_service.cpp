#include "testing/fake_official_service.h"

#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "json/writer.h"

namespace larkwell::testing {
namespace {

using nlohmann::json;

// A 1x1 PNG, the picture the phone would scan.
constexpr const char* kQrCode =
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
    "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

std::optional<json> body_of(const LoggedRequest& request) {
  try {
    return json::parse(request.body);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string text_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return std::string(text);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t feed = text.find('\n', start);
    std::string line = trim(
        std::string_view(text).substr(start, feed == std::string::npos ? std::string::npos : feed - start));
    if (!line.empty()) out.push_back(line);
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return out;
}

json task_for(const std::string& title) {
  return json{{"customerName", nullptr}, {"title", title},   {"note", nullptr},
              {"receivedAt", nullptr},   {"dueAt", nullptr}, {"warnings", json::array()}};
}

}  // namespace

ScriptedAnswer json_answer(int status, const nlohmann::json& body) {
  return ScriptedAnswer::json(status, larkwell::json::to_text(body));
}

ScriptedAnswer refuse(int status, const char* code) { return json_answer(status, json{{"error", code}}); }

FakeOfficialService::FakeOfficialService(const TestAuthority& authority) : server_(authority.issue()) {
  server_.route("/v1/larkwell/auth/begin", [this](const LoggedRequest& r) { return begin(r); });
  server_.route("/v1/larkwell/auth/poll", [this](const LoggedRequest& r) { return poll(r); });
  server_.route("/v1/larkwell/auth/cancel", [this](const LoggedRequest& r) { return cancel(r); });
  server_.route("/v1/larkwell/auth/session", [this](const LoggedRequest& r) { return refresh(r); });
  server_.route("/v1/larkwell/auth/logout", [this](const LoggedRequest& r) { return logout(r); });
  server_.route("/v1/larkwell/extract", [this](const LoggedRequest& r) { return extract(r, false); });
  server_.route("/v1/larkwell/extract-batch", [this](const LoggedRequest& r) { return extract(r, true); });
  server_.set_fallback([this](const LoggedRequest& r) {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [prefix, h] : prefix_routes_) {
        if (r.path.starts_with("/v1/larkwell/" + prefix)) {
          handler = h;
          break;
        }
      }
    }
    if (handler) return handler(r);
    if (auto answered = feedback_.answer(r)) return *answered;
    if (auto answered = sync_.answer(r)) return *answered;
    return refuse(404, "not_found");
  });
}

void FakeOfficialService::route_prefix(const std::string& prefix, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefix_routes_.emplace_back(prefix, std::move(handler));
}

std::string FakeOfficialService::base_url() const { return server_.origin() + "/"; }

void FakeOfficialService::route(const std::string& path, Handler handler) {
  server_.route("/v1/larkwell/" + path, std::move(handler));
}

std::chrono::system_clock::time_point FakeOfficialService::now() const { return wall_now() + clock_offset_; }

std::string FakeOfficialService::stamp(std::chrono::system_clock::time_point time) const {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

bool FakeOfficialService::confirm_login(const std::string& account_id,
                                        const std::optional<std::string>& login_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string id;
  if (login_id) {
    id = *login_id;
  } else {
    for (auto it = login_order_.rbegin(); it != login_order_.rend(); ++it) {
      if (logins_[*it].status == "pending") {
        id = *it;
        break;
      }
    }
  }
  auto found = logins_.find(id);
  if (found == logins_.end() || found->second.status != "pending") return false;
  Login& login = found->second;
  const std::string device_id = "dev-" + std::to_string(++counter_);
  Device device{account_id, std::string(kFakeDeviceSecretPrefix) + "secret-" + std::to_string(++counter_),
                login.device_label, false};
  devices_[device_id] = device;
  json token = issue_token(device_id);
  login.status = "confirmed";
  login.account_id = account_id;
  login.credentials = json{{"accountId", account_id},
                           {"deviceCredentialId", device_id},
                           {"deviceSecret", device.device_secret},
                           {"accessToken", token["accessToken"]},
                           {"accessTokenExpiresAt", token["accessTokenExpiresAt"]}};
  return true;
}

bool FakeOfficialService::expire_login(const std::optional<std::string>& login_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = login_order_.rbegin(); it != login_order_.rend(); ++it) {
    if (login_id && *it != *login_id) continue;
    Login& login = logins_[*it];
    if (login.status != "pending") continue;
    login.status = "expired";
    return true;
  }
  return false;
}

void FakeOfficialService::set_token_lifetime(std::chrono::seconds lifetime) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_lifetime_ = lifetime;
}

void FakeOfficialService::advance_clock(std::chrono::seconds step) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_offset_ += step;
}

std::size_t FakeOfficialService::sign_out_devices(const std::string& account_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (auto& [id, device] : devices_) {
    if (device.account_id != account_id || device.signed_out) continue;
    device.signed_out = true;
    ++count;
  }
  return count;
}

void FakeOfficialService::script_extraction(const std::string& path, nlohmann::json task) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_tasks_[path].push_back(std::move(task));
}

std::map<std::string, FakeOfficialService::Device> FakeOfficialService::devices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_;
}

std::size_t FakeOfficialService::extraction_count(const std::string& request_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = extraction_counts_.find(request_id);
  return it == extraction_counts_.end() ? 0 : it->second;
}

json FakeOfficialService::issue_token(const std::string& device_credential_id) {
  const std::string token = std::string(kFakeAccessTokenPrefix) + "token-" + std::to_string(++counter_);
  const auto expires = std::chrono::time_point_cast<std::chrono::seconds>(now()) + token_lifetime_;
  tokens_[token] = Token{device_credential_id, expires};
  return json{{"accessToken", token}, {"accessTokenExpiresAt", stamp(expires)}};
}

std::optional<std::string> FakeOfficialService::authorised(const LoggedRequest& request) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authorised_locked(request);
}

std::optional<std::string> FakeOfficialService::authorised_locked(const LoggedRequest& request) const {
  std::optional<std::string> header = request.header("Authorization");
  if (!header || !header->starts_with("Bearer ")) return std::nullopt;
  auto token = tokens_.find(header->substr(7));
  if (token == tokens_.end() || token->second.expires <= now()) return std::nullopt;
  auto device = devices_.find(token->second.device_credential_id);
  if (device == devices_.end() || device->second.signed_out) return std::nullopt;
  return device->second.account_id;
}

ScriptedAnswer FakeOfficialService::begin(const LoggedRequest& request) {
  std::optional<json> body = body_of(request);
  if (!body || !body->is_object() || !body->contains("deviceLabel")) return refuse(400, "invalid_input");
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string id = "login-" + std::to_string(++counter_);
  Login login;
  login.poll_token = "poll-" + std::to_string(++counter_);
  login.expires_at = stamp(now() + std::chrono::minutes(5));
  login.device_label = text_member(*body, "deviceLabel");
  logins_[id] = login;
  login_order_.push_back(id);
  return json_answer(200, json{{"loginId", id},
                               {"pollToken", login.poll_token},
                               {"pollIntervalMs", 1000},
                               {"qrCodeDataUrl", kQrCode},
                               {"expiresAt", login.expires_at}});
}

ScriptedAnswer FakeOfficialService::poll(const LoggedRequest& request) {
  std::optional<json> body = body_of(request);
  if (!body) return refuse(400, "invalid_input");
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = logins_.find(text_member(*body, "loginId"));
  if (found == logins_.end() || found->second.poll_token != text_member(*body, "pollToken")) {
    return refuse(404, "login_not_found");
  }
  const Login& login = found->second;
  json answer{{"product", "larkwell"}, {"status", login.status}, {"expiresAt", login.expires_at}};
  if (login.credentials) answer["credentials"] = *login.credentials;
  return json_answer(200, answer);
}

ScriptedAnswer FakeOfficialService::cancel(const LoggedRequest& request) {
  std::optional<json> body = body_of(request);
  if (!body) return refuse(400, "invalid_input");
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = logins_.find(text_member(*body, "loginId"));
  if (found != logins_.end() && found->second.poll_token == text_member(*body, "pollToken") &&
      found->second.status == "pending") {
    found->second.status = "cancelled";
  }
  return json_answer(200, json{{"ok", true}});
}

ScriptedAnswer FakeOfficialService::refresh(const LoggedRequest& request) {
  std::optional<json> body = body_of(request);
  if (!body) return refuse(400, "invalid_input");
  std::lock_guard<std::mutex> lock(mutex_);
  auto device = devices_.find(text_member(*body, "deviceCredentialId"));
  if (device == devices_.end() || device->second.signed_out ||
      device->second.device_secret != text_member(*body, "deviceSecret")) {
    return refuse(401, "session_invalid");
  }
  return json_answer(200, issue_token(device->first));
}

ScriptedAnswer FakeOfficialService::logout(const LoggedRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!authorised_locked(request)) return refuse(401, "session_invalid");
  const std::string token = request.header("Authorization")->substr(7);
  devices_[tokens_[token].device_credential_id].signed_out = true;
  return json_answer(200, json{{"ok", true}});
}

ScriptedAnswer FakeOfficialService::extract(const LoggedRequest& request, bool batch) {
  std::optional<json> body = body_of(request);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!authorised_locked(request)) return refuse(401, "session_invalid");
  if (!body || !body->is_object()) return refuse(400, "invalid_input");
  const std::string request_id = text_member(*body, "requestId");
  ++extraction_counts_[request_id];
  // A repeated request is the same extraction: it gets the answer the first one got.
  if (auto known = extraction_answers_.find(request_id); known != extraction_answers_.end()) {
    return json_answer(200, known->second);
  }
  json task;
  auto& scripted = scripted_tasks_[batch ? "extract-batch" : "extract"];
  if (!scripted.empty()) {
    task = scripted.front();
    scripted.erase(scripted.begin());
  } else if (batch) {
    task = json{{"warnings", json::array()}, {"tasks", json::array()}};
    for (const std::string& line : lines_of(text_member(*body, "text"))) {
      if (task["tasks"].size() == 20) break;
      task["tasks"].push_back(task_for(line));
    }
  } else {
    std::vector<std::string> lines = lines_of(text_member(*body, "text"));
    task = task_for(lines.empty() ? std::string("截图中的待办") : lines.front());
  }
  json answer{{"task", task}};
  extraction_answers_[request_id] = answer;
  return json_answer(200, answer);
}

}  // namespace larkwell::testing
