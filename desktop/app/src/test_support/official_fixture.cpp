#include "test_support/official_fixture.h"

#include <stdexcept>

#include "official/official_session.h"
#include "platform/net/test_trust_anchor.h"
#include "records/official_login_json.h"
#include "secrets/secret_store.h"

namespace larkwell::test {

void RecordingSink::record_operation(OperationKind operation, OperationStage stage,
                                     std::optional<ErrorCode> error_code,
                                     std::optional<std::string> request_id, std::uint64_t,
                                     std::optional<std::string> account) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back({operation, stage, error_code, std::move(request_id), std::move(account)});
}

void RecordingSink::record_update_launch_failure(const diagnostics::UpdateLaunchContext& launch,
                                                 std::uint64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back({OperationKind::update_install, OperationStage::launch, ErrorCode::launch_failed,
                      std::nullopt, std::nullopt, launch});
}

void RecordingSink::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  flushes_.push_back(records_.size());
}

std::vector<std::size_t> RecordingSink::flushes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flushes_;
}

std::vector<RecordedOperation> RecordingSink::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void RecordingSink::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
  flushes_.clear();
}

ScopedTrustAnchor::ScopedTrustAnchor(const std::string& pem) { platform::net::set_test_trust_anchor(pem); }
ScopedTrustAnchor::~ScopedTrustAnchor() { platform::net::set_test_trust_anchor(std::nullopt); }

OfficialFixture::OfficialFixture() : data_(home.root() / "data") {
  std::filesystem::create_directories(data_);
}

OfficialClient OfficialFixture::client(std::chrono::milliseconds timeout) {
  ServiceResult<OfficialClient> built = build_official_client(data_, timeout);
  if (!built.ok()) throw std::runtime_error("official client: " + built.error().message);
  return std::move(built).value();
}

Credentials OfficialFixture::sign_in(const std::string& account) { return sign_in(account, data_); }

Credentials OfficialFixture::sign_in(const std::string& account,
                                     const std::filesystem::path& data_directory) {
  ServiceResult<OfficialClient> built = build_official_client(data_directory, std::chrono::seconds(40));
  if (!built.ok()) throw std::runtime_error("official client: " + built.error().message);
  OfficialClient c = std::move(built).value();
  json::SortedValue begin = json::SortedValue{{"deviceLabel", "test"}};
  auto attempt =
      send_official_request(c, HttpMethod::post, "auth/begin", &begin, nullptr, parse_login_attempt);
  if (!attempt.ok()) throw std::runtime_error("sign-in: " + attempt.error().message);
  service.confirm_login(account, attempt->login_id);
  json::SortedValue body =
      json::SortedValue{{"loginId", attempt->login_id}, {"pollToken", attempt->poll_token}};
  auto poll = send_official_request(c, HttpMethod::post, "auth/poll", &body, nullptr, parse_poll);
  if (!poll.ok() || !poll->credentials) throw std::runtime_error("sign-in: no credentials");
  if (!store_session(c, *poll->credentials).ok()) throw std::runtime_error("sign-in: not stored");
  return *poll->credentials;
}

std::string OfficialFixture::stored_session_text() const {
  auto text = read_secret(data_ / "secrets", "official-session");
  return text.ok() && *text ? **text : std::string();
}

}  // namespace larkwell::test
