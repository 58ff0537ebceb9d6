// The push against the fake official service on loopback: batches bounded by 200 tasks and 2 MiB
// (measured on the bodies really sent), the workflow probe, and every check of the service's
// answer with its refusal text.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "repeat/child_id.h"
#include "sync/push.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using testing::ScriptedAnswer;

std::string id_of(std::size_t i) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zu", i);
  return text;
}

SyncPushRecord record(const std::string& id, std::string note = {}) {
  SyncPushRecord r;
  r.task.id = id;
  r.task.customer_name = "客户";
  r.task.title = "任务";
  r.task.note = std::move(note);
  r.task.received_at = "2026-03-01T09:00:00+08:00";
  r.task.updated_at = "2026-03-01T01:00:00.000Z";
  r.task.version = 1;
  return r;
}

// A record whose compact form has exactly `size` bytes (padded in its note).
SyncPushRecord record_of_size(const std::string& id, std::size_t size) {
  SyncPushRecord r = record(id);
  const std::size_t bare = compact_push_size(r);
  r.task.note.assign(size - bare, 'x');
  return r;
}

TEST(PushBatches, CountAndByteEdges) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::vector<std::pair<std::size_t, std::size_t>> batches;
  };
  const std::size_t half = (kPushBatchBytes - kPushEnvelopeBytes) / 2 - 1;  // two fill a batch exactly
  const Case cases[] = {
      {"nothing to push", {}, {}},
      {"201 small tasks", std::vector<std::size_t>(201, 300), {{0, 200}, {200, 1}}},
      {"three of 1,048,000 bytes", {1'048'000, 1'048'000, 1'048'000}, {{0, 2}, {2, 1}}},
      {"two that fill the budget exactly", {half, half}, {{0, 2}}},
      {"one byte over the budget", {half, half + 1}, {{0, 1}, {1, 1}}},
      {"the largest task alone", {kLargestPushedTask}, {{0, 1}}},
      {"the largest task after a small one", {10, kLargestPushedTask}, {{0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    auto planned = plan_push_batches(c.sizes);
    ASSERT_TRUE(planned.ok()) << c.name;
    EXPECT_EQ(*planned, c.batches) << c.name;
  }
  auto too_large = plan_push_batches({10, kLargestPushedTask + 1});
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.message(), "单条任务同步内容过大，请精简后重试");
}

class PushTest : public ::testing::Test {
 protected:
  void SetUp() override { credentials = fx.sign_in("acct-push"); }

  ServiceResult<SyncPushResult> push(std::vector<SyncPushRecord> records) {
    fx.service.server().clear_log();
    return sync_push(client, std::move(records), credentials);
  }
  std::vector<std::size_t> tasks_per_request() {
    std::vector<std::size_t> counts;
    for (const auto& r : fx.service.server().requests_to("/v1/larkwell/sync/push")) {
      counts.push_back(nlohmann::json::parse(r.body)["tasks"].size());
    }
    return counts;
  }

  test::OfficialFixture fx;
  OfficialClient client = fx.client();
  Credentials credentials;
};

TEST_F(PushTest, BatchesAsSentAtTheEdges) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // 0: a small task
    std::vector<std::size_t> requests;
  };
  const std::size_t half = (kPushBatchBytes - kPushEnvelopeBytes) / 2 - 1;
  const Case cases[] = {
      {"201 tasks", std::vector<std::size_t>(201, 0), {200, 1}},
      {"two bodies just under 2 MiB together", {half, half}, {2}},
      {"two bodies just over 2 MiB together", {half, half + 1}, {1, 1}},
      {"one task of exactly the largest size", {kLargestPushedTask}, {1}},
  };
  std::size_t next_id = 0;
  for (const Case& c : cases) {
    std::vector<SyncPushRecord> records;
    for (std::size_t size : c.sizes) {
      const std::string id = id_of(++next_id);
      records.push_back(size == 0 ? record(id) : record_of_size(id, size));
    }
    auto result = push(std::move(records));
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    EXPECT_EQ(tasks_per_request(), c.requests) << c.name;
    EXPECT_TRUE(result->conflicts.empty()) << c.name;
    EXPECT_TRUE(result->steps && result->repeat && result->workflow) << c.name;
  }
  auto refused = push({record(id_of(++next_id)), record_of_size(id_of(++next_id), kLargestPushedTask + 1)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "单条任务同步内容过大，请精简后重试");
  EXPECT_TRUE(fx.service.server().requests().empty()) << "refused before anything is sent";
}

TEST_F(PushTest, TheWorkflowProbeComesOnceBeforeTheFirstBatch) {
  std::vector<SyncPushRecord> records = {record(id_of(1)), record(id_of(2)), record(id_of(3))};
  records[2].task.workflow = WorkflowTaskState{"progress", "2026-03-01T01:00:00.000Z", {}};
  records[2].task.status = TodoStatus::in_progress;
  ASSERT_TRUE(push(records).ok());
  auto log = fx.service.server().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, "/v1/larkwell/sync/pull");
  EXPECT_EQ(log[0].body, R"({"limit":1})");
  EXPECT_EQ(log[1].path, "/v1/larkwell/sync/push");

  fx.service.server().script_once("/v1/larkwell/sync/pull",
                                  ScriptedAnswer::json(200, R"({"tasks":[],"hasMore":false})"));
  auto unsupported = push(records);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error().message, "服务器尚不支持状态流转，本机内容已保留，未上传本轮修改");
  EXPECT_TRUE(fx.service.server().requests_to("/v1/larkwell/sync/push").empty());

  records.pop_back();
  ASSERT_TRUE(push(records).ok());
  EXPECT_TRUE(fx.service.server().requests_to("/v1/larkwell/sync/pull").empty())
      << "no workflow state, no probe";
}

TEST_F(PushTest, EveryAnswerIsChecked) {
  const std::string a = id_of(11), b = id_of(12);
  const std::string parent = a, child = derive_repeat_child_id(a).value();
  auto remote = [](const std::string& id) {
    return R"({"id":")" + id +
           R"(","customerName":"客户","title":"云端","status":"pending","version":5,)"
           R"("updatedAt":"2026-03-02T00:00:00.000Z"})";
  };
  const std::string versions = R"("stepsSyncVersion":1,"repeatSyncVersion":1,"workflowSyncVersion":1)";
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"a task without an outcome",
       R"({"results":[{"id":")" + a + R"(","outcome":"accepted"}],)" + versions + "}",
       "任务推送响应不完整，请稍后重试"},
      {"a task answered twice",
       R"({"results":[{"id":")" + a + R"(","outcome":"accepted"},{"id":")" + a +
           R"(","outcome":"accepted"},{"id":")" + b + R"(","outcome":"accepted"}],)" + versions + "}",
       "任务推送响应不完整，请稍后重试"},
      {"an outcome in other letters",
       R"({"results":[{"id":")" + a + R"(","outcome":"Accepted"},{"id":")" + b +
           R"(","outcome":"accepted"}],)" + versions + "}",
       "任务推送响应无效，请稍后重试"},
      {"a conflict without its task",
       R"({"results":[{"id":")" + a + R"(","outcome":"conflict"},{"id":")" + b +
           R"(","outcome":"accepted"}],)" + versions + "}",
       "任务冲突响应不完整，请稍后重试"},
      {"a conflict with another task",
       R"({"results":[{"id":")" + a + R"(","outcome":"conflict","task":)" + remote(b) + R"(},{"id":")" + b +
           R"(","outcome":"accepted"}],)" + versions + "}",
       "任务冲突响应不完整，请稍后重试"},
      {"a repeat conflict naming a task outside the series",
       R"({"results":[{"id":")" + a + R"(","outcome":"conflict","task":)" + remote(a) +
           R"(,"repeatConflictParentId":")" + parent + R"(","repeatRelatedTasks":[)" + remote(b) +
           R"(]},{"id":")" + b + R"(","outcome":"accepted"}],)" + versions + "}",
       "重复冲突响应无效，请稍后重试"},
      {"a linked repeat conflict",
       R"({"results":[{"id":")" + a + R"(","outcome":"conflict","task":)" + remote(a) +
           R"(,"repeatConflictParentId":")" + parent + R"(","repeatRelatedTasks":[)" + remote(child) +
           R"(]},{"id":")" + b + R"(","outcome":"accepted"}],)" + versions + "}",
       std::nullopt},
  };
  for (const Case& c : cases) {
    fx.service.server().script_once("/v1/larkwell/sync/push", ScriptedAnswer::json(200, c.answer));
    auto result = push({record(a), record(b)});
    if (c.refusal) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().message, *c.refusal) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
      ASSERT_EQ(result->conflicts.size(), 1u);
      EXPECT_EQ(result->conflicts[0].parent_id, parent);
      ASSERT_EQ(result->conflicts[0].related.size(), 1u);
      EXPECT_EQ(result->conflicts[0].related[0].id, child);
    }
  }

  // Without the repeat family confirmed the same conflict stays unlinked, and a missing steps
  // version leaves only the steps flag false.
  fx.service.server().script_once(
      "/v1/larkwell/sync/push",
      ScriptedAnswer::json(200, R"({"results":[{"id":")" + a + R"(","outcome":"conflict","task":)" +
                                    remote(a) + R"(,"repeatConflictParentId":")" + parent +
                                    R"(","repeatRelatedTasks":[)" + remote(child) + R"(]},{"id":")" + b +
                                    R"(","outcome":"accepted"}],)" + R"("workflowSyncVersion":1})"));
  auto unlinked = push({record(a), record(b)});
  ASSERT_TRUE(unlinked.ok());
  EXPECT_FALSE(unlinked->conflicts[0].parent_id);
  EXPECT_TRUE(unlinked->conflicts[0].related.empty());
  EXPECT_FALSE(unlinked->steps);
  EXPECT_FALSE(unlinked->repeat);
  EXPECT_TRUE(unlinked->workflow);
}

TEST_F(PushTest, ARepeatConflictKeepsItsSeriesOutOfLaterBatches) {
  const std::string parent = id_of(21), child = derive_repeat_child_id(parent).value();
  std::vector<SyncPushRecord> records;
  records.push_back(record(parent));
  for (std::size_t i = 0; i < 199; ++i) records.push_back(record(id_of(100 + i)));
  records.push_back(record(child));  // the 201st: in the second batch
  nlohmann::json results = nlohmann::json::array();
  for (std::size_t i = 0; i < 200; ++i)
    results.push_back({{"id", records[i].task.id}, {"outcome", "accepted"}});
  results[0] = {{"id", parent},
                {"outcome", "conflict"},
                {"task", nlohmann::json::parse(json::to_text(push_task_to_value(records[0])))},
                {"repeatConflictParentId", parent}};
  fx.service.server().script_once("/v1/larkwell/sync/push",
                                  ScriptedAnswer::json(200, nlohmann::json{{"results", results},
                                                                           {"repeatSyncVersion", 1},
                                                                           {"stepsSyncVersion", 1},
                                                                           {"workflowSyncVersion", 1}}
                                                                .dump()));
  auto result = push(std::move(records));
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(tasks_per_request(), std::vector<std::size_t>{200}) << "the child's batch is left out whole";

  PushConflictSet set = convert_push_outcome_tasks(std::move(result->conflicts), {});
  ASSERT_EQ(set.groups.size(), 1u);
  EXPECT_EQ(set.groups[0].parent_id, parent);
  EXPECT_TRUE(set.groups[0].complete);
  EXPECT_EQ(set.groups[0].tasks.size(), 1u);
  EXPECT_TRUE(set.plain.empty());
}

}  // namespace
}  // namespace larkwell
