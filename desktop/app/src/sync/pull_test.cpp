// The pull's paging against a loopback service that answers page by page, the 100-page cap, and
// the conversion of received tasks with its refusals.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "records/remote_task_json.h"
#include "repeat/child_id.h"
#include "sync/pull.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using testing::LoggedRequest;
using testing::ScriptedAnswer;

constexpr const char* kTask =
    R"({"id":"00000000-0000-4000-8000-000000000001","customerName":"客户","title":"任务","status":"pending",)"
    R"("version":1,"updatedAt":"2026-03-01T00:00:00.000Z","steps":[{"id":"s1","text":"一","completed":false}]})";

std::string page(const std::string& members) { return "{" + members + "}"; }

TEST(SyncPull, PagesAndCursors) {
  test::OfficialFixture fx;
  const Credentials credentials = fx.sign_in("acct-pull");
  OfficialClient client = fx.client();
  const std::string versions = R"("stepsSyncVersion":1,"repeatSyncVersion":1,"workflowSyncVersion":1)";
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::vector<std::string> pages;  // "" answers 500
    std::vector<std::string> bodies;
    std::optional<std::string> cursor;  // none: the pull fails
    bool steps = true;
  };
  const Case cases[] = {
      {"no cursor, one page without a next cursor",
       std::nullopt,
       {page(R"("tasks":[],"hasMore":false,)" + versions)},
       {R"({"cursor":null,"limit":500})"},
       ""},
      {"a stored empty cursor is sent as null and kept",
       "",
       {page(R"("tasks":[],"hasMore":true,)" + versions)},
       {R"({"cursor":null,"limit":500})"},
       ""},
      {"an empty next cursor is sent as null",
       "c5",
       {page(R"("tasks":[],"nextCursor":"","hasMore":true,)" + versions),
        page(R"("tasks":[],"hasMore":false,)" + versions)},
       {R"({"cursor":"c5","limit":500})", R"({"cursor":null,"limit":500})"},
       ""},
      {"more without a next cursor keeps the previous one",
       "c5",
       {page(R"("tasks":[],"hasMore":true,)" + versions)},
       {R"({"cursor":"c5","limit":500})"},
       "c5"},
      {"a next cursor with nothing more",
       std::nullopt,
       {page(R"("tasks":[],"nextCursor":"c9","hasMore":false,)" + versions)},
       {R"({"cursor":null,"limit":500})"},
       "c9"},
      {"the second page fails",
       std::nullopt,
       {page(R"("tasks":[],"nextCursor":"c1","hasMore":true,)" + versions), ""},
       {R"({"cursor":null,"limit":500})", R"({"cursor":"c1","limit":500})"},
       std::nullopt},
      {"a page without the steps version",
       std::nullopt,
       {page(R"("tasks":[)" + std::string(kTask) + R"(],"nextCursor":"c1","hasMore":true,)" + versions),
        page(R"("tasks":[)" + std::string(kTask) +
             R"(],"nextCursor":"c2","hasMore":false,"repeatSyncVersion":1,"workflowSyncVersion":1)")},
       {R"({"cursor":null,"limit":500})", R"({"cursor":"c1","limit":500})"},
       "c2",
       false},
      {"a page without hasMore is unreadable",
       std::nullopt,
       {page(R"("tasks":[])")},
       {R"({"cursor":null,"limit":500})"},
       std::nullopt},
  };
  std::mutex mutex;
  std::deque<std::string> answers;
  std::vector<std::string> bodies;
  fx.service.route("sync/pull", [&](const LoggedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    bodies.push_back(r.body);
    std::string next = answers.empty() ? std::string() : answers.front();
    if (!answers.empty()) answers.pop_front();
    return next.empty() ? ScriptedAnswer::json(500, R"({"error":"internal"})")
                        : ScriptedAnswer::json(200, next);
  });
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      answers.assign(c.pages.begin(), c.pages.end());
      bodies.clear();
    }
    auto pulled = sync_pull_pages(client, c.stored, credentials);
    EXPECT_EQ(bodies, c.bodies) << c.name;
    if (!c.cursor) {
      EXPECT_FALSE(pulled.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(pulled.ok()) << c.name << ": " << pulled.error().message;
    EXPECT_EQ(pulled->cursor, *c.cursor) << c.name;
    EXPECT_EQ(pulled->steps, c.steps) << c.name;
    for (const SyncTaskRow& task : pulled->tasks) EXPECT_TRUE(task.steps) << c.name << ": steps are kept";
  }
}

TEST(SyncPull, StopsAtOneHundredPages) {
  test::OfficialFixture fx;
  const Credentials credentials = fx.sign_in("acct-cap");
  OfficialClient client = fx.client();
  std::mutex mutex;
  int served = 0;
  fx.service.route("sync/pull", [&](const LoggedRequest&) {
    std::lock_guard<std::mutex> lock(mutex);
    ++served;
    return ScriptedAnswer::json(200, R"({"tasks":[],"nextCursor":"p)" + std::to_string(served) +
                                         R"(","hasMore":true,"stepsSyncVersion":1})");
  });
  auto pulled = sync_pull_pages(client, std::nullopt, credentials);
  ASSERT_TRUE(pulled.ok()) << pulled.error().message;
  EXPECT_EQ(served, 100);
  EXPECT_EQ(pulled->cursor, "p100") << "the next run goes on from there";
  EXPECT_FALSE(pulled->repeat);
  EXPECT_FALSE(pulled->workflow);
}

TEST(RemoteTaskConversion, ChecksInOrder) {
  const std::string id = "00000000-0000-4000-8000-0000000000aa";
  const std::string child = derive_repeat_child_id(id).value();
  const std::string rule =
      R"({"unit":"day","interval":1,"anchor":"2026-03-01","weekdays":[],"monthDay":1,"until":null,"mode":"fixed"})";
  auto task = [&](const std::string& own_id, const std::string& extra,
                  const std::string& status = "pending") {
    return R"({"id":")" + own_id + R"(","customerName":"客户","title":"任务","status":")" + status +
           R"(","version":3,"updatedAt":"2026-03-01T00:00:00.000Z")" + extra + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"a status in other letters", task(id, "", "Completed"), "云端任务包含未知状态：Completed"},
      {"a repeat source without the repeat member", task(child, R"(,"repeatSourceId":")" + id + "\""),
       "云端重复来源无效"},
      {"a repeat source with repeat null", task(child, R"(,"repeat":null,"repeatSourceId":")" + id + "\""),
       std::nullopt},
      {"a repeat source that does not derive the task",
       task(id, R"(,"repeat":null,"repeatSourceId":")" + id + "\""), "云端重复来源无效"},
      {"a completion of child version 0",
       task(id,
            R"(,"repeat":)" + rule + R"(,"repeatCompletion":{"childId":")" + child +
                R"(","childVersion":0,"previousReminderAt":null})",
            "completed"),
       "云端重复完成关联无效"},
      {"a completion of an open task",
       task(id, R"(,"repeat":)" + rule + R"(,"repeatCompletion":{"childId":")" + child +
                    R"(","childVersion":1,"previousReminderAt":null})"),
       "云端重复完成关联无效"},
      {"a valid completion",
       task(id,
            R"(,"repeat":)" + rule +
                R"(,"dueAt":"2026-03-01T18:00:00+08:00","repeatCompletion":{"childId":")" + child +
                R"(","childVersion":1,"previousReminderAt":"2026-03-01T09:00:00+08:00"})",
            "completed"),
       std::nullopt},
      // What no backup, restore or Markdown export would take is not stored either.
      {"an attachment id with a path in it", task(id, R"(,"attachmentManifest":[{"id":"../a.png"}])"),
       "无效的附件标识"},
      {"version 0",
       R"({"id":")" + id +
           R"(","customerName":"客户","title":"任务","status":"pending","version":0,)"
           R"("updatedAt":"2026-03-01T00:00:00.000Z"})",
       "备份任务标识重复或无效"},
      {"a due time that is no date", task(id, R"(,"dueAt":"明天下午")"), "完成日期无效，请重新选择或清空"},
      {"a waiting mark that is no date", task(id, R"(,"waitingAt":"soon")"), "备份中包含无效日期"},
      {"a step completion without steps",
       task(id, R"(,"stepCompletion":{"previousStatus":"pending","triggerStepId":"s1"})", "completed"),
       "云端步骤完成记录缺少清单"},
      {"a repeat rule the store refuses",
       task(
           id,
           R"(,"repeat":{"unit":"day","interval":100,"anchor":"2026-03-01","weekdays":[],"monthDay":1,"until":null,"mode":"fixed"})"),
       "重复间隔应为1至99"},
  };
  for (const Case& c : cases) {
    auto remote = parse_remote_task_json(c.text);
    ASSERT_TRUE(remote.ok()) << c.name << ": " << remote.message();
    auto converted = convert_remote_task(*remote);
    if (c.refusal) {
      ASSERT_FALSE(converted.ok()) << c.name;
      EXPECT_EQ(converted.message(), *c.refusal) << c.name;
    } else {
      EXPECT_TRUE(converted.ok()) << c.name << ": " << converted.message();
    }
  }

  auto bare = convert_remote_task(
      parse_remote_task_json(
          task(id, R"(,"steps":[],"attachmentManifest":[{"id":"5d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6.png",)"
                   R"("name":"a.png"},{"id":"6d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6"}])"))
          .value());
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->received_at, "2026-03-01T00:00:00.000Z") << "receivedAt falls back to updatedAt";
  EXPECT_EQ(bare->category, "");
  EXPECT_EQ(bare->note, "");
  EXPECT_EQ(bare->reminder_revision, 0);
  EXPECT_EQ(bare->attachment_paths, (std::vector<std::string>{"5d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6.png",
                                                              "6d6c1f0e-8a2b-4c3d-9e4f-a1b2c3d4e5f6"}));
  ASSERT_TRUE(bare->steps);
  EXPECT_TRUE(bare->steps->empty()) << "an empty list is a list";
  EXPECT_FALSE(bare->repeat) << "repeat not given";

  RemoteTask linked =
      parse_remote_task_json(task(child, R"(,"repeat":null,"repeatSourceId":")" + id + "\"")).value();
  RemoteTask dropped = drop_unsupported_repeat_members(linked, false);
  EXPECT_FALSE(dropped.repeat_given);
  EXPECT_FALSE(dropped.repeat_source_id);
  EXPECT_EQ(drop_unsupported_repeat_members(linked, true), linked);
}

}  // namespace
}  // namespace larkwell
