#include "selection_capture/trace_log.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "selection_capture/supervisor.h"

namespace larkwell::selection {
namespace {

TraceInfo trace(TraceCode code, std::uint64_t id = 0, std::string app = {}) {
  TraceInfo info;
  info.code = code;
  info.id = id;
  info.app = std::move(app);
  return info;
}

class TraceLogTest : public ::testing::Test {
 protected:
  TraceLogTest() { state.trace_file = folder.path() / "diagnostics" / "selection-v1.json"; }
  std::string file() { return read_file(*state.trace_file).value(); }

  TempDir folder = TempDir::create("trace-log").value();
  SelectionState state{nullptr, nullptr, nullptr};  // no worker, so no threads
};

TEST_F(TraceLogTest, CountsInCodeOrderAndTheRecentList) {
  for (int i = 0; i < 3; ++i) record_selection_trace(state, trace(TraceCode::pointer, i + 1), 1000 + i);
  TraceInfo ready = trace(TraceCode::ready);
  ready.result = -1;
  ready.elapsed_ms = 600000;
  record_selection_trace(state, ready, 2000);
  // The first record made the missing folder.
  EXPECT_EQ(
      file(),
      R"({"counts":{"ready":1,"pointer":3},"recent":[)"
      R"({"at_ms":1000,"code":"pointer","id":1,"app":"","elapsed_ms":0,"result":0,"reason":0,"stage":0},)"
      R"({"at_ms":1001,"code":"pointer","id":2,"app":"","elapsed_ms":0,"result":0,"reason":0,"stage":0},)"
      R"({"at_ms":1002,"code":"pointer","id":3,"app":"","elapsed_ms":0,"result":0,"reason":0,"stage":0},)"
      R"({"at_ms":2000,"code":"ready","id":0,"app":"","elapsed_ms":600000,"result":-1,"reason":0,"stage":0}]})");
}

TEST_F(TraceLogTest, TheHundredAndTwentyNinthRecordDropsTheFirst) {
  for (std::uint64_t i = 1; i <= 129; ++i) record_selection_trace(state, trace(TraceCode::pointer, i), i);
  auto log = state.trace_log.lock();
  ASSERT_EQ((*log)->recent.size(), 128u);
  EXPECT_EQ((*log)->recent.front().info.id, 2u);
  EXPECT_EQ((*log)->counts.at(TraceCode::pointer), 129u);
}

TEST_F(TraceLogTest, RecordsOutsideTheLimitsAreDroppedButTheFileIsWritten) {
  record_selection_trace(state, trace(TraceCode::ready), 1);
  const std::string before = file();
  ASSERT_TRUE(remove_file(*state.trace_file).ok());
  struct Case {
    const char* name;
    TraceInfo info;
  };
  TraceInfo late = trace(TraceCode::capture_late);
  late.elapsed_ms = 600001;
  const Case dropped[] = {
      {"121 bytes", trace(TraceCode::excluded, 1, std::string(121, 'a'))},
      {"a colon", trace(TraceCode::excluded, 1, "a:b")},
      {"a solidus", trace(TraceCode::excluded, 1, "a/b")},
      {"a control character", trace(TraceCode::excluded, 1, "a\tb")},
      {"over ten minutes", late},
  };
  for (const Case& c : dropped) {
    record_selection_trace(state, c.info, 5);
    EXPECT_EQ(file(), before) << c.name;
  }
  record_selection_trace(state, trace(TraceCode::excluded, 1, std::string(120, 'a')), 6);
  EXPECT_NE(file().find(std::string(120, 'a')), std::string::npos) << "120 bytes are logged";
}

TEST_F(TraceLogTest, ABrokenLockLosesTheRecordAndLeavesTheFile) {
  record_selection_trace(state, trace(TraceCode::ready), 1);
  const std::string before = file();
  state.trace_log.mark_poisoned();
  record_selection_trace(state, trace(TraceCode::pointer, 1), 2);
  EXPECT_EQ(file(), before);
}

}  // namespace
}  // namespace larkwell::selection
