#pragma once
// The Markdown task list: a title, the export time, a table of counts and the live tasks in four
// sections (pending, in progress, completed, then the archived ones), each task a small block of
// labelled lines. UTF-8 without a byte-order mark, line feeds only, one after the last line. Times
// are shown in the local zone to the minute; user text is escaped where it would open Markdown
// structure.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/task.h"

namespace larkwell {

inline constexpr std::string_view kMarkdownTimeMessage = "任务中包含无效时间，无法导出 Markdown";

// The whole document for these tasks (any order) at the export instant (RFC 3339).
Result<std::string> render_markdown(const std::vector<TodoTask>& tasks, std::string_view exported_at);
// One section, without a final line feed; the tasks come in report order.
Result<std::string> render_markdown_section(std::string_view title, const std::vector<TodoTask>& tasks);

// Negative, zero or positive: status, urgent first, earlier due time first (a due time before
// none), later update first, then the id.
int compare_export_order(const TodoTask& a, const TodoTask& b);

// "%Y-%m-%d %H:%M" in the local zone.
Result<std::string> format_markdown_time(std::string_view text);
// Whole milliseconds since 1970 (UTC); 0 for a text that is not RFC 3339.
std::int64_t parse_time_millis(std::string_view text);

// For a place inside one line: line breaks become spaces, "\" and "|" are escaped.
std::string escape_markdown_inline(std::string_view text);
// For one line of a note: "\" and "|" escaped, and a line that would start a heading, quote,
// list, code fence or numbered item gets a backslash before its marker.
std::string escape_markdown_text(std::string_view line);

}  // namespace larkwell
