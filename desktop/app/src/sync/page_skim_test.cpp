// A pull page too large to hold is read past its tasks: what the skim keeps is the page with an
// empty task list, read by the page's own reader, whatever pieces the text arrives in.
#include "sync/page_skim.h"

#include <gtest/gtest.h>

#include "records/sync_pages_json.h"

namespace larkwell {
namespace {

TEST(PageSkim, KeepsThePageButItsTasksInAnyPieces) {
  // Brackets, braces, commas and escaped quotes inside the tasks' strings, nested lists, members
  // before and after the list, and the array form of the record.
  const std::string tricky = R"({"id":"t\"],[{","note":"a\\","steps":[[1],{"x":[]}],"n":-1.5e3})";
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t tasks;
    std::optional<std::string> cursor;  // none: the kept page does not read
    bool has_more = false;
  };
  const Case cases[] = {
      {"members after the list",
       R"({"tasks":[)" + tricky + "," + tricky + R"(],"nextCursor":"c9","hasMore":true})", 2, "c9", true},
      {"members before the list, white space around",
       "{ \"hasMore\" : false , \"nextCursor\" : \"c\\\"1\" , \"tasks\" : [ " + tricky + " ] }\n", 1, "c\"1"},
      {"an empty list", R"({"tasks":[],"nextCursor":"c2","hasMore":false})", 0, "c2"},
      {"a member named like the list inside a task",
       R"({"tasks":[{"tasks":[1,2,3]}],"nextCursor":"c3","hasMore":false})", 1, "c3"},
      {"the array form", R"([1,null,1,[)" + tricky + "," + tricky + "," + tricky + R"(],"c4",true])", 3, "c4",
       true},
      {"a list of the wrong kind is kept and fails the reading", R"({"tasks":{"a":[1]},"hasMore":false})", 0,
       std::nullopt},
      {"the text ends inside the list", R"({"tasks":[)" + tricky, 1, std::nullopt},
      {"a second value after the page", R"({"tasks":[],"hasMore":false} {})", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.text.size()}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      PageSkim skim(4096);
      bool went_on = true;
      for (std::size_t at = 0; at < c.text.size() && went_on; at += piece)
        went_on = skim.take(std::string_view(c.text).substr(at, piece));
      EXPECT_FALSE(skim.over_cap());
      EXPECT_EQ(skim.skipped_tasks(), c.tasks);
      Result<PullPage> page = parse_pull_page(skim.text());
      ASSERT_EQ(page.ok(), c.cursor.has_value()) << skim.text();
      if (!page.ok()) continue;
      EXPECT_TRUE(page->tasks.empty());
      EXPECT_EQ(page->next_cursor, c.cursor);
      EXPECT_EQ(page->has_more, c.has_more);
    }
  }
}

TEST(PageSkim, HoldsNoMoreThanItsCapOfTheOtherMembers) {
  std::string huge_task = R"({"note":")" + std::string(100'000, 'x') + R"("})";
  PageSkim small(64);
  EXPECT_TRUE(small.take(R"({"tasks":[)" + huge_task + "]"));
  EXPECT_FALSE(small.over_cap()) << "the tasks are not kept";
  EXPECT_FALSE(small.take(R"(,"nextCursor":")" + std::string(100, 'c') + R"(","hasMore":false})"));
  EXPECT_TRUE(small.over_cap());
  EXPECT_FALSE(small.take("}")) << "nothing more is taken";
}

}  // namespace
}  // namespace larkwell
