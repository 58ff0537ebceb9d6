#pragma once
// A test's own official service: a private HOME (so the secret store has its own master key), a
// fresh test authority trusted through the test build's seam, the fake service and the fake
// providers on loopback, LARKWELL_API_BASE_URL and LARKWELL_TEST_AI_ORIGIN pointing at them, and a
// diagnostics sink that keeps what it is told; connections may take their time.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/test_support/scoped_env.h"
#include "kit/diagnostics_sink.h"
#include "official/official_client.h"
#include "records/official_credentials.h"
#include "test_support/platform_test_env.h"
#include "testing/fake_official_service.h"
#include "testing/fake_providers.h"

namespace larkwell::test {

struct RecordedOperation {
  OperationKind operation;
  OperationStage stage;
  std::optional<ErrorCode> error_code;
  std::optional<std::string> request_id;
  std::optional<std::string> account;
  std::optional<diagnostics::UpdateLaunchContext> update_launch = std::nullopt;

  bool operator==(const RecordedOperation&) const = default;
};

class RecordingSink : public DiagnosticsSink {
 public:
  void record_operation(OperationKind operation, OperationStage stage, std::optional<ErrorCode> error_code,
                        std::optional<std::string> request_id, std::uint64_t duration_ms,
                        std::optional<std::string> account) override;
  void record_update_launch_failure(const diagnostics::UpdateLaunchContext& launch,
                                    std::uint64_t duration_ms) override;
  void flush() override;
  std::vector<RecordedOperation> records() const;
  // For each flush, how many records there were at that moment.
  std::vector<std::size_t> flushes() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedOperation> records_;
  std::vector<std::size_t> flushes_;
};

// Sets the trust anchor for its lifetime.
class ScopedTrustAnchor {
 public:
  explicit ScopedTrustAnchor(const std::string& pem);
  ~ScopedTrustAnchor();
};

class OfficialFixture {
 public:
  OfficialFixture();

  const std::filesystem::path& data_directory() const { return data_; }
  std::filesystem::path secrets() const { return data_ / "secrets"; }
  OfficialClient client(std::chrono::milliseconds timeout = std::chrono::seconds(40));
  // Signs `account` in through the fake (begin, confirm, poll) and stores the session as the
  // program would, with the client's base address.
  Credentials sign_in(const std::string& account);
  // The same for another data directory: a second device of the same service.
  Credentials sign_in(const std::string& account, const std::filesystem::path& data_directory);
  std::string stored_session_text() const;

  platform::test::TempHome home;
  testing::TestAuthority authority;
  ScopedTrustAnchor anchor{authority.pem()};
  testing::FakeOfficialService service{authority};
  testing::FakeProviders providers{authority};
  testing::ScopedEnv base_env{"LARKWELL_API_BASE_URL", service.base_url()};
  testing::ScopedEnv ai_env{"LARKWELL_TEST_AI_ORIGIN", providers.origin()};
  // A handshake with the fakes on a loaded machine can outlast the 8 s a user is given.
  testing::ScopedEnv connect_env{"LARKWELL_TEST_CONNECT_TIMEOUT_MS", "120000"};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

 private:
  std::filesystem::path data_;
};

}  // namespace larkwell::test
