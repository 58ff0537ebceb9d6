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

// Nothing but white space, as nothing left once trimmed is, without the trimmed copy: the
// leading white space is all of it.
bool is_blank_text(std::string_view text) { return leading_white_space(text) == text.size(); }

// The first byte of `text` from `at` on for which `special` holds, or its size. A plain loop:
// find_first_of looks each byte up in the set through a call of its own.
template <class Special>
std::size_t find_special(std::string_view text, std::size_t at, Special special) {
  while (at < text.size() && !special(text[at])) ++at;
  return at;
}

// `text` with every backslash and bar escaped, onto the end of `out`.
void append_escaped_bars(std::string& out, std::string_view text) {
  for (std::size_t at = 0;;) {
    const std::size_t next = find_special(text, at, [](char c) { return c == '\\' || c == '|'; });
    out.append(text, at, next - at);
    if (next == text.size()) return;
    out += '\\';
    out += text[next];
    at = next + 1;
  }
}

// For a place inside one line: every CR LF pair, every other CR and every LF as one space, and
// backslashes and bars escaped.
void append_inline(std::string& out, std::string_view text) {
  for (std::size_t at = 0;;) {
    const std::size_t next =
        find_special(text, at, [](char c) { return c == '\\' || c == '|' || c == '\r' || c == '\n'; });
    out.append(text, at, next - at);
    if (next == text.size()) return;
    at = next + 1;
    switch (text[next]) {
      case '\r':
        if (at < text.size() && text[at] == '\n') ++at;
        [[fallthrough]];
      case '\n':
        out += ' ';
        break;
      default:
        out += '\\';
        out += text[next];
    }
  }
}

// Where a backslash goes in a note line's body (its text after the leading white space) so that
// the line cannot open a block of its own: a heading, a quote, a list item, a thematic break, a
// setext underline, a fence or an HTML block would each take the line, and with it the lines
// after it, out of the task's block (an HTML block hides everything up to the next empty line).
// npos when the line opens none.
std::size_t block_marker(std::string_view body) {
  if (body.empty()) return std::string_view::npos;
  const char first = body.front();
  auto marker_ends = [&](std::size_t at) { return at == body.size() || body[at] == ' ' || body[at] == '\t'; };
  if (first == '#' || first == '>' || first == '<') return 0;
  if ((first == '-' || first == '+' || first == '*') && marker_ends(1)) return 0;
  if ((first == '`' || first == '~') && body.starts_with(std::string(3, first))) return 0;
  if (first == '-' || first == '*' || first == '_' || first == '=') {
    // A line of that character alone (spaces between them, but for "="): a break or an underline.
    std::size_t count = 0;
    bool alone = true;
    for (char c : body) {
      if (c == first) {
        ++count;
      } else if (c != ' ' && c != '\t') {
        alone = false;
        break;
      }
    }
    if (alone && (count >= 3 || first == '-' || first == '=')) return 0;
  }
  std::size_t digits = 0;
  while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9') ++digits;
  if (digits > 0 && digits < body.size() && (body[digits] == '.' || body[digits] == ')') &&
      marker_ends(digits + 1))
    return digits;
  return std::string_view::npos;
}

// One line of a note, escaped, onto the end of `out`. Escaping adds no white space and no marker
// characters, so the markers are looked for in the line as it is and the backslash goes before
// the same byte of it.
void append_line(std::string& out, std::string_view line) {
  const std::size_t indent = leading_white_space(line);
  const std::size_t at = block_marker(line.substr(indent));
  if (at == std::string_view::npos) {
    append_escaped_bars(out, line);
    return;
  }
  // Only white space and digits stand before the backslash: nothing there to escape.
  const std::size_t marker = indent + at;
  out.append(line, 0, marker);
  out += '\\';
  append_escaped_bars(out, line.substr(marker));
}

// A line of nothing but spaces and tabs would be an empty line, which ends the task's block.
bool is_empty_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The lines of a note, split at every CR LF pair, CR or LF, each escaped, joined by hard breaks;
// an empty one is written as a no-break space, which shows as an empty line and keeps the rest of
// the note in its block.
void append_note(std::string& out, std::string_view note) {
  for (std::size_t at = 0;;) {
    const std::size_t end = find_special(note, at, [](char c) { return c == '\r' || c == '\n'; });
    const std::string_view line = note.substr(at, end - at);
    if (is_empty_line(line))
      out += "\u00A0";
    else
      append_line(out, line);
    if (end == note.size()) return;
    out += "  \n";
    at = end + 1;
    if (note[end] == '\r' && at < note.size() && note[at] == '\n') ++at;
  }
}

void append_digits(std::string& out, int value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<std::size_t>(width));
}

// format_markdown_time onto the end of `out`, without reading the zone again: the document reads
// it once, as it writes its export time, and writes every task's times in that zone. Reading it
// for each time asked the file system about the zone's file thousands of times in one export.
Status append_time(std::string& out, std::string_view text) {
  const std::optional<TimePoint> t = parse_rfc3339(text);
  if (!t) return fail(std::string(kMarkdownTimeMessage));
  const auto seconds = static_cast<time_t>(chr::floor<chr::seconds>(t->time_since_epoch()).count());
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return {};
  const int year = local.tm_year + 1900;
  if (year < 1000 || year > 9999) {  // strftime's own way with years of other widths
    char text_out[64];
    out.append(text_out, std::strftime(text_out, sizeof text_out, "%Y-%m-%d %H:%M", &local));
    return {};
  }
  // "%Y-%m-%d %H:%M" by hand: strftime consults the locale for every time it writes.
  append_digits(out, year, 4);
  out += '-';
  append_digits(out, local.tm_mon + 1, 2);
  out += '-';
  append_digits(out, local.tm_mday, 2);
  out += ' ';
  append_digits(out, local.tm_hour, 2);
  out += ':';
  append_digits(out, local.tm_min, 2);
  return {};
}

// One task's block onto the end of `out`, each piece written in place: no line or block of its
// own that would be copied again.
Status append_task_block(std::string& out, const TodoTask& t) {
  const bool urgent = is_urgent(t);
  out += urgent ? "### ⏰ " : "### ";
  append_inline(out, t.title);
  if (!is_blank_text(t.customer_name)) {
    out += "\n- 来源：";
    append_inline(out, t.customer_name);
  }
  out += "\n- 接收时间：";
  LARKWELL_TRY_STATUS(append_time(out, t.received_at));
  if (t.due_at) {
    out += "\n- 交付时间：";
    LARKWELL_TRY_STATUS(append_time(out, *t.due_at));
  }
  if (urgent) out += "\n- 优先级：加急";
  if (t.completed_at) {
    out += "\n- 完成时间：";
    LARKWELL_TRY_STATUS(append_time(out, *t.completed_at));
  }
  if (t.archived_at) {
    out += "\n- 归档时间：";
    LARKWELL_TRY_STATUS(append_time(out, *t.archived_at));
  }
  if (!is_blank_text(t.note)) {
    out += "\n- 备注：";
    append_note(out, t.note);
  }
  if (!t.attachment_paths.empty()) {
    out += "\n- 附件：";
    out += std::to_string(t.attachment_paths.size());
    out += " 张截图";
  }
  return {};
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
    if (i) out += "\n\n";
    LARKWELL_TRY_STATUS(append_task_block(out, *tasks[i]));
  }
  return {};
}

}  // namespace

int compare_export_order(const TodoTask& a, const TodoTask& b) {
  return compare_export_keys(export_key(a), export_key(b));
}

std::string escape_markdown_inline(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_inline(out, text);
  return out;
}

std::string escape_markdown_text(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  append_line(out, line);
  return out;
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
  // Room for the whole document at once: its labels and times take at most about 256 bytes a
  // task, and escapes seldom add much to the user's texts. Grown by doubling, the text of
  // thousands of tasks would be copied again and again.
  std::size_t size = 1024;
  for (const TodoTask* t : sorted) {
    const std::size_t texts = t->title.size() + t->customer_name.size() + t->note.size();
    size += 256 + texts + texts / 8;
  }
  std::string out;
  out.reserve(size);
  out += "# Larkwell 任务清单\n\n- 导出时间：";
  out += exported;
  out += "\n\n## 概览\n\n| 项目 | 数量 |\n| --- | ---: |\n";
  auto row = [&](std::string_view label, std::uint64_t n) {
    out += "| ";
    out += label;
    out += " | ";
    out += std::to_string(n);
    out += " |\n";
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
