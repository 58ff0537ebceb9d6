#include "records/sync_pages_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

constexpr const char* kTask =
    R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":1,"updatedAt":"u"})";
constexpr const char* kBadTask =
    R"({"id":"t1","customerName":"c","title":"t","status":"pending","version":1,"updatedAt":"u","steps":[{"id":"s"}]})";
constexpr const char* kSnapshot = R"({"version":3,"todoTabOrder":[],"todoTabLabels":{}})";

std::string with_task(const char* pattern, const char* task) {
  std::string text = pattern;
  for (auto at = text.find("TASK"); at != std::string::npos; at = text.find("TASK", at))
    text.replace(at, 4, task);
  return text;
}

TEST(SyncPagesJson, PullPageTexts) {
  // A task that is no task record is left out and counted; the page's own members must read.
  constexpr int kUnreadable = -1;
  struct Case {
    std::string text;
    int left_out;  // kUnreadable: the page does not read
  };
  const Case cases[] = {
      {R"({"tasks":[],"hasMore":false})", 0},
      {with_task(
           R"({"workflowSyncVersion":0,"repeatSyncVersion":4294967295,"stepsSyncVersion":null,"tasks":[TASK],)"
           R"("nextCursor":"","hasMore":true,"server":{"t":[1,{}]},"extra":null})",
           kTask),
       0},
      {R"({"tasks":[],"nextCursor":null,"hasMore":false})", 0},
      {with_task(R"([1,2,3,[TASK],"c",false])", kTask), 0},
      {R"([null,null,null,[],null,false])", 0},
      {R"([null,null,null,[],null])", kUnreadable},
      {R"({"tasks":[]})", kUnreadable},
      {R"({"tasks":[],"hasMore":null})", kUnreadable},
      {R"({"tasks":[],"hasMore":1})", kUnreadable},
      {R"({"tasks":[],"hasMore":"false"})", kUnreadable},
      {R"({"tasks":[],"hasMore":false,"nextCursor":5})", kUnreadable},
      {R"({"tasks":[],"hasMore":false,"workflowSyncVersion":-1})", kUnreadable},
      {R"({"tasks":[],"hasMore":false,"workflowSyncVersion":4294967296})", kUnreadable},
      {R"({"tasks":[],"hasMore":false,"stepsSyncVersion":1.0})", kUnreadable},
      {R"({"tasks":null,"hasMore":false})", kUnreadable},
      {R"({"tasks":{},"hasMore":false})", kUnreadable},
      {R"({"hasMore":false})", kUnreadable},
      {with_task(R"({"tasks":[TASK],"hasMore":false})", kBadTask), 1},
      {with_task(R"({"tasks":[TASK,null],"hasMore":false})", kTask), 1},
      {with_task(R"({"tasks":[5,TASK,"t",[TASK]],"hasMore":false})", kTask), 3},
      {with_task(R"({"tasks":[{"id":1},TASK],"hasMore":false})", kTask), 1},
      {with_task(R"({"tasks":[TASK,{"id":],"hasMore":false})", kTask), kUnreadable},
      {R"({"tasks":[],"hasMore":false,"hasMore":false})", kUnreadable},
      {R"({"tasks":[],"hasMore":false,"nextCursor":null,"nextCursor":"c"})", kUnreadable},
  };
  for (const Case& c : cases) {
    auto read = parse_pull_page(c.text);
    ASSERT_EQ(read.ok(), c.left_out != kUnreadable) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok()) {
      EXPECT_EQ(read->unreadable_tasks, static_cast<std::uint64_t>(c.left_out)) << c.text;
    }
  }
}

TEST(SyncPagesJson, PullPageValues) {
  auto empty = parse_pull_page(R"({"tasks":[],"hasMore":false})");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, PullPage{});
  auto page = parse_pull_page(
      with_task(R"({"tasks":[TASK],"nextCursor":"","hasMore":true,"repeatSyncVersion":7})", kTask));
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->next_cursor, std::optional<std::string>(""));
  EXPECT_EQ(page->repeat_sync_version, std::optional<std::uint32_t>(7));
  ASSERT_EQ(page->tasks.size(), 1u);
  EXPECT_EQ(page->tasks[0].id, "t1");
}

TEST(SyncPagesJson, PushPageTexts) {
  struct Case {
    std::string text;
    bool reads;
    std::size_t related = 0;
    // A task record the answer holds that is no task: left out and counted, the rest still read.
    bool task_unreadable = false;
    std::uint64_t unreadable_related = 0;
  };
  const Case cases[] = {
      {R"({"results":[]})", true},
      {with_task(R"({"results":[{"id":"t1","outcome":"accepted","task":TASK}],"stepsSyncVersion":1})", kTask),
       true},
      {with_task(R"({"results":[{"id":"t1","outcome":"Conflict","task":null,"repeatConflictParentId":null,)"
                 R"("repeatRelatedTasks":[TASK,TASK]}]})",
                 kTask),
       true, 2},
      {R"({"results":[{"id":"t1","outcome":"","repeatRelatedTasks":[]}]})", true},
      {R"({"results":[["t1","accepted",null,null]]})", true},
      {with_task(R"({"results":[["t1","accepted",null,"p",[TASK]]]})", kTask), true, 1},
      {R"([null,null,null,[]])", true},
      {R"([null,null,[]])", false},
      {R"({"results":[["t1","accepted",null]]})", false},
      {R"({"results":[{"id":"t1","outcome":"accepted","repeatRelatedTasks":null}]})", false},
      {R"({"results":[{"id":"t1"}]})", false},
      {R"({"results":[{"outcome":"accepted"}]})", false},
      {R"({"results":[{"id":null,"outcome":"accepted"}]})", false},
      {with_task(R"({"results":[{"id":"t1","outcome":"accepted","task":TASK}]})", kBadTask), true, 0, true},
      {with_task((std::string(R"({"results":[{"id":"t1","outcome":"accepted","repeatRelatedTasks":[TASK,)") +
                  kTask + "]}]}")
                     .c_str(),
                 kBadTask),
       true, 1, false, 1},
      {R"({"results":[{"id":"t1","outcome":"accepted","task":nul}]})", false},
      {R"({"results":null})", false},
      {R"({"results":{}})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    auto read = parse_push_page(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok() && !read->results.empty()) {
      EXPECT_EQ(read->results[0].repeat_related_tasks.size(), c.related) << c.text;
      EXPECT_EQ(read->results[0].task_unreadable, c.task_unreadable) << c.text;
      EXPECT_EQ(read->results[0].unreadable_related, c.unreadable_related) << c.text;
    }
  }
  // null before the task with spaces and line breaks is still no task.
  auto spaced =
      parse_push_page("{\"results\":[{\"id\":\"t1\",\"outcome\":\"accepted\",\"task\": \n null }]}");
  ASSERT_TRUE(spaced.ok()) << spaced.message();
  EXPECT_FALSE(spaced->results[0].task.has_value());
}

TEST(SyncPagesJson, PushResultTexts) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {std::string(R"({"outcome":"accepted","navigation":)") + kSnapshot + "}", true},
      {std::string(R"(["conflict",)") + kSnapshot + "]", true},
      {std::string(R"({"navigation":)") + kSnapshot + "}", false},
      {R"({"outcome":"accepted"})", false},
      {R"({"outcome":"accepted","navigation":null})", false},
      {R"({"outcome":"accepted","navigation":[3,[],{}]})", false},
      {R"({"outcome":"accepted","navigation":{"todoTabOrder":[],"todoTabLabels":{}}})", false},
      {std::string(R"(["conflict"])"), false},
  };
  for (const Case& c : cases) {
    auto read = parse_push_result(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
  }
}

}  // namespace
}  // namespace larkwell
