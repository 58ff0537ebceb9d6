#include "markdown/task_list.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "records/todo_status.h"

namespace larkwell {

namespace chr = std::chrono;

namespace {

bool is_archived(const TodoTask& t) { return t.archived_at.has_value(); }
bool is_urgent(const TodoTask& t) { return t.urgent_at.has_value() && t.status != TodoStatus::completed; }

int status_rank(TodoStatus s) {
  switch (s) {
    case TodoStatus::pending:
      return 0;
    case TodoStatus::in_progress:
      return 1;
    case TodoStatus::completed:
      return 2;
  }
  return 3;
}

// Every CR LF pair, then every remaining CR, as a line feed.
std::string unify_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string escape_backslash_and_bar(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}

// The length in bytes of the leading Unicode white space.
std::size_t leading_white_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = utf8_sequence_length(text.substr(at));
    if (n == 0) break;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    char32_t c = 0;
    if (n == 1)
      c = b(0);
    else if (n == 2)
      c = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    else if (n == 3)
      c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    else
      c = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    if (!is_white_space(c)) break;
    at += n;
  }
  return at;
}

std::string note_text(std::string_view note) {
  const std::string unified = unify_line_breaks(note);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = unified.find('\n', at);
    out += escape_markdown_text(
        std::string_view(unified).substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    out += "  \n";
    at = end + 1;
  }
  return out;
}

// format_markdown_time without reading the zone again: the document reads it once, as it writes
// its export time, and writes every task's times in that zone. Reading it for each time asked
// the file system about the zone's file thousands of times in one export.
Result<std::string> format_in_read_zone(std::string_view text) {
  const std::optional<TimePoint> t = parse_rfc3339(text);
  if (!t) return fail(std::string(kMarkdownTimeMessage));
  const auto seconds = static_cast<time_t>(chr::floor<chr::seconds>(t->time_since_epoch()).count());
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return std::string();
  char text_out[64];
  const std::size_t n = std::strftime(text_out, sizeof text_out, "%Y-%m-%d %H:%M", &local);
  return std::string(text_out, n);
}

Result<std::string> task_block(const TodoTask& t) {
  std::vector<std::string> lines;
  const bool urgent = is_urgent(t);
  lines.push_back("### " + std::string(urgent ? "⏰ " : "") + escape_markdown_inline(t.title));
  if (!trim_white_space(t.customer_name).empty())
    lines.push_back("- 来源：" + escape_markdown_inline(t.customer_name));
  LARKWELL_TRY(std::string received, format_in_read_zone(t.received_at));
  lines.push_back("- 接收时间：" + received);
  if (t.due_at) {
    LARKWELL_TRY(std::string due, format_in_read_zone(*t.due_at));
    lines.push_back("- 交付时间：" + due);
  }
  if (urgent) lines.push_back("- 优先级：加急");
  if (t.completed_at) {
    LARKWELL_TRY(std::string done, format_in_read_zone(*t.completed_at));
    lines.push_back("- 完成时间：" + done);
  }
  if (t.archived_at) {
    LARKWELL_TRY(std::string archived, format_in_read_zone(*t.archived_at));
    lines.push_back("- 归档时间：" + archived);
  }
  if (!trim_white_space(t.note).empty()) lines.push_back("- 备注：" + note_text(t.note));
  if (!t.attachment_paths.empty())
    lines.push_back("- 附件：" + std::to_string(t.attachment_paths.size()) + " 张截图");
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

std::int64_t parse_time_millis(std::string_view text) {
  const std::optional<TimePoint> t = parse_rfc3339(text);
  if (!t) return 0;
  return chr::floor<chr::milliseconds>(t->time_since_epoch()).count();
}

Result<std::string> format_markdown_time(std::string_view text) {
  const std::optional<TimePoint> t = parse_rfc3339(text);
  if (!t) return fail(std::string(kMarkdownTimeMessage));
  return format_local(*t, "%Y-%m-%d %H:%M");
}

namespace {

// What the report order compares of a task, its times read once: a sort compares each task many
// times, and reading the two times again in each comparison was most of a large export's work.
struct ExportKey {
  int rank = 0;
  bool urgent = false;
  bool has_due = false;
  std::int64_t due = 0;
  std::int64_t updated = 0;
  const TodoTask* task = nullptr;
};

ExportKey export_key(const TodoTask& t) {
  return {status_rank(t.status),
          is_urgent(t),
          t.due_at.has_value(),
          t.due_at ? parse_time_millis(*t.due_at) : 0,
          parse_time_millis(t.updated_at),
          &t};
}

int compare_export_keys(const ExportKey& a, const ExportKey& b) {
  if (int d = a.rank - b.rank) return d;
  if (a.urgent != b.urgent) return a.urgent ? -1 : 1;
  if (a.has_due && b.has_due) {
    if (a.due != b.due) return a.due < b.due ? -1 : 1;
  } else if (a.has_due || b.has_due) {
    return a.has_due ? -1 : 1;
  }
  if (a.updated != b.updated) return a.updated > b.updated ? -1 : 1;
  if (int c = a.task->id.compare(b.task->id)) return c < 0 ? -1 : 1;
  return 0;
}

// One section into `out`, without a final line feed; the tasks come in report order.
Status append_section(std::string& out, std::string_view title, const std::vector<const TodoTask*>& tasks) {
  out += "## ";
  out += title;
  out += "\n\n";
  if (tasks.empty()) {
    out += "暂无任务";
    return {};
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    LARKWELL_TRY(std::string block, task_block(*tasks[i]));
    if (i) out += "\n\n";
    out += block;
  }
  return {};
}

}  // namespace

int compare_export_order(const TodoTask& a, const TodoTask& b) {
  return compare_export_keys(export_key(a), export_key(b));
}

std::string escape_markdown_inline(std::string_view text) {
  std::string flat = unify_line_breaks(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  return escape_backslash_and_bar(flat);
}

std::string escape_markdown_text(std::string_view line) {
  const std::string escaped = escape_backslash_and_bar(line);
  const std::size_t indent = leading_white_space(escaped);
  const std::string_view body = std::string_view(escaped).substr(indent);
  for (std::string_view marker : {"#", "> ", "- ", "* ", "+ ", "```"}) {
    if (body.starts_with(marker)) return escaped.substr(0, indent) + "\\" + std::string(body);
  }
  const std::size_t dot = body.find(". ");
  if (dot != std::string_view::npos && dot > 0 &&
      std::all_of(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(dot),
                  [](char c) { return c >= '0' && c <= '9'; }))
    return escaped.substr(0, indent + dot) + "\\" + escaped.substr(indent + dot);
  return escaped;
}

Result<std::string> render_markdown_section(std::string_view title, const std::vector<TodoTask>& tasks) {
  ::tzset();  // the zone in force now, as format_markdown_time reads it
  std::vector<const TodoTask*> listed;
  listed.reserve(tasks.size());
  for (const TodoTask& t : tasks) listed.push_back(&t);
  std::string out;
  LARKWELL_TRY_STATUS(append_section(out, title, listed));
  return out;
}

Result<std::string> render_markdown(const std::vector<TodoTask>& tasks, std::string_view exported_at) {
  LARKWELL_TRY(std::string exported, format_markdown_time(exported_at));
  std::vector<ExportKey> keys;
  keys.reserve(tasks.size());
  for (const TodoTask& t : tasks) keys.push_back(export_key(t));
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ExportKey& a, const ExportKey& b) { return compare_export_keys(a, b) < 0; });
  std::vector<const TodoTask*> sorted;
  sorted.reserve(keys.size());
  for (const ExportKey& k : keys) sorted.push_back(k.task);
  std::uint64_t pending = 0, in_progress = 0, completed = 0, urgent = 0, archived = 0;
  for (const TodoTask* t : sorted) {
    if (is_archived(*t))
      ++archived;
    else if (t->status == TodoStatus::pending)
      ++pending;
    else if (t->status == TodoStatus::in_progress)
      ++in_progress;
    else
      ++completed;
    if (is_urgent(*t)) ++urgent;
  }
  std::string out =
      "# Larkwell 任务清单\n\n- 导出时间：" + exported + "\n\n## 概览\n\n| 项目 | 数量 |\n| --- | ---: |\n";
  auto row = [&](std::string_view label, std::uint64_t n) {
    out += "| " + std::string(label) + " | " + std::to_string(n) + " |\n";
  };
  row("总任务", sorted.size());
  row("未完成", pending);
  row("进行中", in_progress);
  row("已完成", completed);
  row("加急", urgent);
  if (archived > 0) row("已搁置", archived);
  out.pop_back();  // the last row's line feed: the sections add their own
  const struct {
    std::string_view title;
    TodoStatus status;
  } sections[] = {{"未完成", TodoStatus::pending},
                  {"进行中", TodoStatus::in_progress},
                  {"已完成", TodoStatus::completed}};
  for (const auto& s : sections) {
    std::vector<const TodoTask*> part;
    for (const TodoTask* t : sorted)
      if (!is_archived(*t) && t->status == s.status) part.push_back(t);
    out += "\n\n";
    LARKWELL_TRY_STATUS(append_section(out, s.title, part));
  }
  if (archived > 0) {
    std::vector<const TodoTask*> part;
    for (const TodoTask* t : sorted)
      if (is_archived(*t)) part.push_back(t);
    out += "\n\n";
    LARKWELL_TRY_STATUS(append_section(out, "已搁置", part));
  }
  out += '\n';
  return out;
}

}  // namespace larkwell
