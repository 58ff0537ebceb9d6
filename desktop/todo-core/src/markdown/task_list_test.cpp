#include "markdown/task_list.h"

#include <cmark.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
      {">no", ">no", "\\>no"},
      {"  - item", "  - item", "  \\- item"},
      {"\t* item", "\t* item", "\t\\* item"},
      {"\xE3\x80\x80+ item", "\xE3\x80\x80+ item", "\xE3\x80\x80\\+ item"},  // ideographic space
      {"```code", "```code", "\\```code"},
      {"12. twelve", "12. twelve", "12\\. twelve"},
      {"3.5. not a number", "3.5. not a number", "3.5. not a number"},
      {"1) paren", "1) paren", "1\\) paren"},
      {"7.", "7.", "7\\."},
      {"-", "-", "\\-"},
      {"-\ttab", "-\ttab", "\\-\ttab"},
      {"---", "---", "\\---"},
      {"* * *", "* * *", "\\* * *"},
      {"___", "___", "\\___"},
      {"__init__", "__init__", "__init__"},
      {"  ===", "  ===", "  \\==="},
      {"~~~", "~~~", "\\~~~"},
      {"<div>", "<div>", "\\<div>"},
      {"<!-- note", "<!-- note", "\\<!-- note"},
      {"a <b>bold</b>", "a <b>bold</b>", "a <b>bold</b>"},
      {"*emphasis*", "*emphasis*", "*emphasis*"},
      {"-1 degrees", "-1 degrees", "-1 degrees"},
      {"|- bar first", "\\|- bar first", "\\|- bar first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_markdown_inline(c.in), c.inline_out) << c.in;
    EXPECT_EQ(escape_markdown_text(c.in), c.line_out) << c.in;
  }
}

// The blocks of a document as the reference CommonMark parser reads them: each top-level block's
// kind, and for a list each item's text.
std::vector<std::string> blocks_of(const std::string& markdown) {
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(
      cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
  std::function<std::string(cmark_node*)> text_of = [&](cmark_node* node) {
    std::string text;
    if (const char* literal = cmark_node_get_literal(node)) text += literal;
    if (cmark_node_get_type(node) == CMARK_NODE_LINEBREAK ||
        cmark_node_get_type(node) == CMARK_NODE_SOFTBREAK)
      text += "\n";
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
      text += text_of(child);
    return text;
  };
  std::vector<std::string> blocks;
  for (cmark_node* block = cmark_node_first_child(doc.get()); block; block = cmark_node_next(block)) {
    if (cmark_node_get_type(block) != CMARK_NODE_LIST) {
      blocks.push_back(std::string(cmark_node_get_type_string(block)) + ": " + text_of(block));
      continue;
    }
    for (cmark_node* item = cmark_node_first_child(block); item; item = cmark_node_next(item)) {
      std::string kinds;
      for (cmark_node* inner = cmark_node_first_child(item); inner; inner = cmark_node_next(inner))
        kinds += std::string(cmark_node_get_type_string(inner)) + " ";
      blocks.push_back("item (" + kinds + std::string(cmark_node_get_list_tight(block) ? "tight" : "loose") +
                       "): " + text_of(item));
    }
  }
  return blocks;
}

// Whatever a note holds, the task stays one heading and one tight list whose items are its
// labelled lines, the note in one paragraph of its item and the attachment line after it.
TEST(MarkdownTest, ANoteNeverChangesTheDocumentsStructure) {
  const char* const notes[] = {
      "first\n---\nafter",   "first\n<div>\nafter",     "first\n\n<div>\nafter", "first\n  ===\nafter",
      "first\n-\nafter",     "first\n1) one\nafter",    "first\n> quote\nafter", "first\n```\nafter",
      "first\n~~~\nafter",   "first\n# head\nafter",    "first\n  - nested",     "first\n\n    code",
      "first\n* * *\nafter", "first\n<!--\nafter",      "first\n\t\nafter",      "first\nlast\n",
      "first\n___",          "first\n<script>x\nafter", "first\n+\tplus",        "first\n2. two",
  };
  for (const char* note : notes) {
    TodoTask t = task("a");
    t.note = note;
    t.attachment_paths = {"0f8fad5b-d9cb-469f-a165-70867728950e.png"};
    auto section = render_markdown_section("未完成", {t});
    ASSERT_TRUE(section.ok()) << note;
    const std::vector<std::string> blocks = blocks_of(*section);
    ASSERT_EQ(blocks.size(), 5u) << note << "\n" << *section;
    EXPECT_EQ(blocks[0], "heading: 未完成") << note;
    EXPECT_EQ(blocks[1], "heading: 任务") << note;
    EXPECT_EQ(blocks[2].rfind("item (paragraph tight): 接收时间：", 0), 0u) << note << ": " << blocks[2];
    EXPECT_EQ(blocks[3].rfind("item (paragraph tight): 备注：first\n", 0), 0u) << note << ": " << blocks[3];
    EXPECT_EQ(blocks[4], "item (paragraph tight): 附件：1 张截图") << note;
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
  EXPECT_EQ(render_markdown({task("a"), broken}, "2026-03-10T12:34:56Z").message(),
            "任务中包含无效时间，无法导出 Markdown");
  EXPECT_EQ(render_markdown({}, "").message(), "任务中包含无效时间，无法导出 Markdown");
  TodoTask bad_update = task("c");
  bad_update.updated_at = "";
  EXPECT_TRUE(render_markdown({bad_update}, "2026-03-10T12:34:56Z").ok());
}

}  // namespace
}  // namespace larkwell
