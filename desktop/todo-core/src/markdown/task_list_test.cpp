#include "markdown/task_list.h"

#include <gtest/gtest.h>

#include "test_support/time_zone.h"

namespace larkwell {
namespace {

TodoTask task(std::string id, TodoStatus status = TodoStatus::pending) {
  TodoTask t;
  t.id = std::move(id);
  t.title = "任务";
  t.status = status;
  t.received_at = "2026-03-01T09:00:00+08:00";
  t.updated_at = "2026-03-01T00:00:00.000Z";
  return t;
}

TEST(MarkdownTest, Escapes) {
  const struct {
    const char* in;
    const char* inline_out;
    const char* line_out;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"a|b\\c", "a\\|b\\\\c", "a\\|b\\\\c"},
      {"one\r\ntwo\rthree\nfour", "one two three four", "one\r\ntwo\rthree\nfour"},
      {"# title", "# title", "\\# title"},
      {"#tag", "#tag", "\\#tag"},
      {"> quote", "> quote", "\\> quote"},
      {">no", ">no", ">no"},
      {"  - item", "  - item", "  \\- item"},
      {"\t* item", "\t* item", "\t\\* item"},
      {"\xE3\x80\x80+ item", "\xE3\x80\x80+ item", "\xE3\x80\x80\\+ item"},  // ideographic space
      {"```code", "```code", "\\```code"},
      {"12. twelve", "12. twelve", "12\\. twelve"},
      {"3.5. not a number", "3.5. not a number", "3.5. not a number"},
      {"1) paren", "1) paren", "1) paren"},
      {"-", "-", "-"},
      {"*emphasis*", "*emphasis*", "*emphasis*"},
      {"|- bar first", "\\|- bar first", "\\|- bar first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_markdown_inline(c.in), c.inline_out) << c.in;
    EXPECT_EQ(escape_markdown_text(c.in), c.line_out) << c.in;
  }
}

TEST(MarkdownTest, ExportOrder) {
  TodoTask due_early = task("d"), due_late = task("c"), no_due = task("a"), urgent = task("z");
  due_early.due_at = "2026-03-02T00:00:00Z";
  due_late.due_at = "2026-03-02T09:00:00+08:00";  // one hour later
  urgent.urgent_at = "2026-03-01T00:00:00Z";
  TodoTask newer = task("b");
  newer.updated_at = "2026-03-05T00:00:00Z";
  TodoTask bad_update = task("0");
  bad_update.updated_at = "garbage";
  TodoTask completed_urgent = task("x", TodoStatus::completed);
  completed_urgent.urgent_at = "2026-03-01T00:00:00Z";
  TodoTask completed = task("w", TodoStatus::completed);
  completed.updated_at = "2026-03-09T00:00:00Z";
  std::vector<TodoTask> tasks = {
      completed_urgent, bad_update, no_due, newer, due_late, task("y", TodoStatus::in_progress),
      completed,        due_early,  urgent};
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const TodoTask& a, const TodoTask& b) { return compare_export_order(a, b) < 0; });
  std::string ids;
  for (const auto& t : tasks) ids += t.id;
  EXPECT_EQ(ids, "zdcba0ywx");
  EXPECT_EQ(parse_time_millis("1970-01-01T00:00:01.9999Z"), 1999);
  EXPECT_EQ(parse_time_millis("1969-12-31T23:59:59.5Z"), -500);
  EXPECT_EQ(parse_time_millis("nonsense"), 0);
}

// The blocks write their times themselves; they must read as format_markdown_time's, also where
// the local year has other than four digits.
TEST(MarkdownTest, BlockTimesReadAsFormattedTimes) {
  test::ScopedTimeZone zone("Asia/Shanghai");
  for (const char* time : {"2026-03-01T23:59:59.999-05:00", "0001-01-01T00:00:00Z", "0999-12-31T15:00:00Z",
                           "9999-12-31T23:30:00-12:00", "1900-01-01T00:00:00Z"}) {
    TodoTask t = task("a");
    t.received_at = time;
    auto formatted = format_markdown_time(time);
    ASSERT_TRUE(formatted.ok()) << time;
    auto section = render_markdown_section("未完成", {t});
    ASSERT_TRUE(section.ok()) << time;
    EXPECT_EQ(*section, "## 未完成\n\n### 任务\n- 接收时间：" + *formatted) << time;
  }
}

TEST(MarkdownTest, AnEmptyListAndAnUnreadableTime) {
  test::ScopedTimeZone zone("Asia/Shanghai");
  auto empty = render_markdown({}, "2026-03-10T12:34:56Z");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(
      *empty,
      "# Larkwell 任务清单\n\n- 导出时间：2026-03-10 20:34\n\n## 概览\n\n| 项目 | 数量 |\n| --- | ---: |\n"
      "| 总任务 | 0 |\n| 未完成 | 0 |\n| 进行中 | 0 |\n| 已完成 | 0 |\n| 加急 | 0 |\n\n"
      "## 未完成\n\n暂无任务\n\n## 进行中\n\n暂无任务\n\n## 已完成\n\n暂无任务\n");

  TodoTask broken = task("b", TodoStatus::completed);
  broken.completed_at = "yesterday";
  EXPECT_EQ(render_markdown({task("a"), broken}, "2026-03-10T12:34:56Z").message(), kMarkdownTimeMessage);
  EXPECT_EQ(render_markdown({}, "").message(), kMarkdownTimeMessage);
  TodoTask bad_update = task("c");
  bad_update.updated_at = "";
  EXPECT_TRUE(render_markdown({bad_update}, "2026-03-10T12:34:56Z").ok());
}

}  // namespace
}  // namespace larkwell
