#include "kit/diagnostics_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "base/fs.h"
#include "base/test_support/file_modes.h"
#include "json/writer.h"
#include "records/diagnostics_json.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

using namespace diagnostics;
using namespace std::chrono_literals;

OperationDetail failed(OperationKind operation, OperationStage stage, ErrorCode code = ErrorCode::network) {
  OperationDetail d;
  d.operation = operation;
  d.stage = stage;
  d.outcome = OperationOutcome::failed;
  d.error_code = code;
  return d;
}

OperationDetail succeeded(OperationKind operation, OperationStage stage) {
  OperationDetail d;
  d.operation = operation;
  d.stage = stage;
  return d;
}

ClientDetail client(ClientDiagnosticReason reason, DiagnosticSurface surface = DiagnosticSurface::main,
                    std::optional<double> dpr = 1.0) {
  ClientDetail d;
  d.input.reason = reason;
  d.input.surface = surface;
  d.input.metrics.dpr = dpr;
  return d;
}

std::vector<std::string> kinds(const Report& report) {
  std::vector<std::string> out;
  for (const Record& r : report.records) {
    std::string kind(detail_kind(r.detail));
    if (auto* op = std::get_if<OperationDetail>(&r.detail)) {
      kind += std::string(":") + std::string(text_of(op->operation)) + "/" + std::string(text_of(op->stage)) +
              "/" + std::string(text_of(op->outcome));
    }
    out.push_back(kind);
  }
  return out;
}

// A ring whose delayed writes wait in a list until the test runs them.
struct Ring {
  std::vector<std::function<void()>> writes;
  DiagnosticsState state{[this](std::function<void()> job) { writes.push_back(std::move(job)); }};
  void run_writes() {
    auto jobs = std::move(writes);
    writes.clear();
    for (auto& job : jobs) job();
  }
};

TEST(DiagnosticsRing, MergesEvictsAndKeepsOnlyTheSuccessesThatCloseAFailure) {
  struct Step {
    const char* name;
    std::chrono::milliseconds after;  // since the previous step
    Detail detail;
    std::optional<std::string> key;
    std::size_t ring_size;  // afterwards
  };
  const auto push = OperationKind::sync;
  const Step steps[] = {
      {"a success without a failure before it", 0ms, succeeded(push, OperationStage::push), "acct", 0},
      {"a failure", 0ms, failed(push, OperationStage::push), "acct", 1},
      {"the same failure 29,999 ms later", 29'999ms, failed(push, OperationStage::push), "acct", 1},
      {"the same failure 30,000 ms after the first", 1ms, failed(push, OperationStage::push), "acct", 2},
      {"the same failure under another key", 0ms, failed(push, OperationStage::push), "other", 3},
      {"another error code is another event", 0ms, failed(push, OperationStage::push, ErrorCode::timeout),
       "acct", 4},
      {"the success that closes the failure", 0ms, succeeded(push, OperationStage::push), "acct", 5},
      {"a second success closes nothing", 0ms, succeeded(push, OperationStage::push), "acct", 5},
      {"a failure right after a success is news", 1ms, failed(push, OperationStage::push), "acct", 6},
      {"a client sample", 0ms, client(ClientDiagnosticReason::viewport_change), std::nullopt, 7},
      {"the same sample soon after", 10ms, client(ClientDiagnosticReason::viewport_change), std::nullopt, 7},
      {"a dpr out of range", 0ms, client(ClientDiagnosticReason::startup, DiagnosticSurface::main, 16.01),
       std::nullopt, 7},
      {"dpr 16 is kept", 0ms, client(ClientDiagnosticReason::startup, DiagnosticSurface::main, 16.0),
       std::nullopt, 8},
      {"state-change", 0ms, client(ClientDiagnosticReason::state_change, DiagnosticSurface::floating),
       std::nullopt, 9},
      {"state-change again", 0ms, client(ClientDiagnosticReason::state_change, DiagnosticSurface::floating),
       std::nullopt, 9},
  };
  ScopedTestClock clock;
  Ring ring;
  for (const Step& step : steps) {
    clock.advance(step.after);
    ring.state.record(step.detail, step.key);
    EXPECT_EQ(ring.state.report()->records.size(), step.ring_size) << step.name;
  }
  // The display state keeps only its latest record, at the end.
  const Report report = *ring.state.report();
  EXPECT_EQ(kinds(report).back(), "client");
  EXPECT_EQ(ring.writes.size(), 1u) << "a burst of records costs one write";

  // The 65th accepted record removes the oldest.
  for (int i = 0; i < 70; ++i) ring.state.record(EnvironmentDetail{collect_environment(std::nullopt)});
  const Report full = *ring.state.report();
  ASSERT_EQ(full.records.size(), 64u);
  EXPECT_EQ(kinds(full).front(), "environment");
}

TEST(DiagnosticsRing, RequestIdsAndDurationsOfOperationOutcomes) {
  ScopedTestClock clock;
  Ring ring;
  const MonotonicTime start = monotonic_now();
  clock.advance(std::chrono::milliseconds(90'000'000));
  record_operation_outcome(&ring.state, OperationKind::feedback_send, OperationStage::request,
                           ErrorCode::timeout, "0B5F1C2E-7D43-4A58-9B1E-2F6C8D9A0E11", "acct", start);
  record_operation_outcome(&ring.state, OperationKind::feedback_send, OperationStage::parse,
                           ErrorCode::timeout, "0B5F1C2E-7D43-4A58-9B1E-2F6C8D9A0E11", std::nullopt, start);
  record_operation_outcome(&ring.state, OperationKind::sync, OperationStage::pull, ErrorCode::timeout,
                           "not-a-uuid", "acct", start);
  const Report report = *ring.state.report();
  ASSERT_EQ(report.records.size(), 3u);
  const auto& first = std::get<OperationDetail>(report.records[0].detail);
  EXPECT_EQ(first.request_id, "0b5f1c2e-7d43-4a58-9b1e-2f6c8d9a0e11");
  EXPECT_EQ(first.duration_ms, 86'400'000u);
  EXPECT_FALSE(std::get<OperationDetail>(report.records[1].detail).request_id) << "no attempt key";
  EXPECT_FALSE(std::get<OperationDetail>(report.records[2].detail).request_id) << "not a UUID";

  // The export carries no request id at all; the feedback attachment only the caller's.
  const std::string exported = *ring.state.build_export_report();
  EXPECT_EQ(exported.find("0b5f1c2e"), std::string::npos);
  EXPECT_NE(exported.find("\"requestId\": null"), std::string::npos);
  const json::Value mine = *ring.state.build_feedback_diagnostics(collect_environment(std::nullopt),
                                                                  std::nullopt, RuntimeSnapshot{}, "acct");
  EXPECT_NE(json::to_text(mine).find("0b5f1c2e-7d43-4a58-9b1e-2f6c8d9a0e11"), std::string::npos);
  const json::Value theirs = *ring.state.build_feedback_diagnostics(
      collect_environment(std::nullopt), std::nullopt, RuntimeSnapshot{}, "another");
  EXPECT_EQ(json::to_text(theirs).find("0b5f1c2e"), std::string::npos);
}

class DiagnosticsFile : public ::testing::Test {
 protected:
  test::Sandbox sandbox;
  std::filesystem::path file = sandbox.path("diagnostics/technical-v1.json");

  void store(const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    test::write_file(file, text);
  }
  std::string stored() { return test::read_file(file); }
};

TEST_F(DiagnosticsFile, ARestartReadsTheHistoryBack) {
  {
    testing::ScopedUmask umask{022};
    Ring ring;
    ring.state.attach_file(file);
    ring.state.record(failed(OperationKind::update_check, OperationStage::request));
    ring.state.record(client(ClientDiagnosticReason::startup));
    ring.run_writes();
  }
  // The user's alone, whatever the umask.
  EXPECT_EQ(testing::mode_of(file.parent_path()), 0700);
  EXPECT_EQ(testing::mode_of(file), 0600);
  const std::string text = stored();
  Result<Report> written = deserialize_diagnostic_report(text);
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(write_diagnostics_report(*written), text) << "the pretty form, byte for byte";
  EXPECT_EQ(written->coverage->truncated, false);

  Ring restarted;
  restarted.state.attach_file(file);
  const Report back = *restarted.state.report();
  EXPECT_EQ(back.records, written->records);
}

TEST_F(DiagnosticsFile, ADamagedFileStartsAnEmptyRingWhoseHistoryIsUnknown) {
  Ring source;
  source.state.record(client(ClientDiagnosticReason::startup));
  Report good = *source.state.report();
  good.coverage = Coverage{1, 1, 0, false, std::nullopt};
  Report second_schema = good;
  second_schema.schema_version = 2;
  Report too_many = good;
  while (too_many.records.size() < 65) too_many.records.push_back(good.records[0]);
  std::string padded = write_diagnostics_report(good);
  const std::string exact = padded + std::string(kDiagnosticsFileLimit - padded.size(), ' ');
  const struct {
    const char* name;
    std::string text;
    bool kept;
  } cases[] = {
      {"exactly 65,536 bytes", exact, true},
      {"65,537 bytes", exact + " ", false},
      {"not JSON", "{\"schemaVersion\":", false},
      {"schema version 2", write_diagnostics_report(second_schema), false},
      {"65 records", write_diagnostics_report(too_many), false},
      {"a kind in capitals",
       "{\"schemaVersion\":1,\"records\":[{\"recordedAtMs\":1,\"detail\":{\"kind\":\"Runtime\",\"snapshot\":{"
       "\"settings\":null,\"main\":null,\"floating\":null}}}]}",
       false},
  };
  for (const auto& c : cases) {
    store(c.text);
    Ring ring;
    ring.state.attach_file(file);
    ring.state.record(EnvironmentDetail{collect_environment(std::nullopt)});
    ring.run_writes();
    Result<Report> after = deserialize_diagnostic_report(stored());
    ASSERT_TRUE(after.ok()) << c.name << ": " << after.message();
    EXPECT_EQ(after->records.size(), c.kept ? 2u : 1u) << c.name;
    EXPECT_EQ(after->coverage->truncated, c.kept ? std::optional<bool>(false) : std::nullopt) << c.name;
  }
}

TEST_F(DiagnosticsFile, AHistoryTooLargeForTheFileLosesItsOldestRecords) {
  Ring ring;
  ring.state.attach_file(file);
  ClientDetail wide =
      client(ClientDiagnosticReason::manual_export, DiagnosticSurface::main, 1.2345678901234567);
  ClientMetrics& m = wide.input.metrics;
  m.viewport_width = m.viewport_height = m.line_height = 1234.5678901234567;
  m.viewport_scale = m.font_size = m.font_weight = 12.345678901234567;
  m.effective_opacity = m.configured_panel_opacity = 0.12345678901234567;
  m.ui_state = UiState{DisplayMode::workbench, Docked::left, true, false, true};
  for (std::size_t i = 0; i < kDiagnosticsRingCapacity; ++i) ring.state.record(wide);
  ASSERT_GT(write_diagnostics_report(*ring.state.report()).size(), 65'536u);
  ring.run_writes();
  const std::string text = stored();
  EXPECT_LE(text.size(), 65'536u);
  Result<Report> written = deserialize_diagnostic_report(text);
  ASSERT_TRUE(written.ok());
  EXPECT_LT(written->records.size(), 64u);
  EXPECT_EQ(written->coverage->truncated, true);
  EXPECT_EQ(ring.state.report()->records.size(), written->records.size()) << "gone from memory as well";
}

// A write that fails at any of its file steps (a full disk, say, or a stop just there) leaves the
// report of the last write whole, and no temporary file beside it.
TEST_F(DiagnosticsFile, AFailedWriteLeavesTheLastReportWhole) {
  Ring ring;
  ring.state.attach_file(file);
  ring.state.record(failed(OperationKind::update_check, OperationStage::request));
  ring.run_writes();
  const std::string before = stored();
  ring.state.record(client(ClientDiagnosticReason::startup));
  std::uint64_t steps = 0;
  {
    ScopedFileFault count;
    ring.state.flush();
    steps = count.count();
  }
  ASSERT_GT(steps, 0u);
  for (std::uint64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    test::write_file(file, before);
    {
      ScopedFileFault fault(n, ENOSPC);
      ring.state.flush();
    }
    const std::string now = stored();
    Result<Report> read = deserialize_diagnostic_report(now);
    ASSERT_TRUE(read.ok()) << read.message() << ": " << now.substr(0, 80);
    if (now != before) {
      EXPECT_EQ(read->records.size(), 2u);
    }
    EXPECT_EQ(test::list_names(file.parent_path()), std::set<std::string>{file.filename().string()});
  }
}

TEST(DiagnosticsEnvironment, LinuxWithTheKernelsFirstThreeNumbers) {
  const Environment environment = collect_environment(std::string("2.42.5"));
  EXPECT_EQ(environment.os, OsKind::linux_os);
  ASSERT_TRUE(environment.os_version);
  EXPECT_EQ(std::count(environment.os_version->begin(), environment.os_version->end(), '.'), 2);
  EXPECT_EQ(environment.webview_version, "2.42.5");
  EXPECT_FALSE(collect_environment(std::string("2.42.5-beta")).webview_version);
}

}  // namespace
}  // namespace larkwell
