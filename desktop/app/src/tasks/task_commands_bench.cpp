// Figures of the task commands over the headless host's HTTP interface, beside the same work done
// by bare SQLite with the connection settings of the store: the list of 10,000 tasks, one created
// task and an empty command's round trip; the list at 1,000, 10,000 and 100,000 tasks beside the
// sqlite3 shell's JSON of the same rows from the same file with the start-up getters (also right
// after a write), and the resident size of the host over 300 lists of 10,000. `parts` reads a
// store of 100,000 tasks as the main window does after its first card: the heads, then the records
// by id in parts of 2,000, a few on their way at once, with each stage's share in process beside
// the sqlite3 shell's JSON of the same rows.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bench_support/figures.h"
#include "bench_support/page_caller.h"
#include "bench_support/private_home.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/headless/in_process.h"
#include "records/task_json.h"
#include "shell/program.h"
#include "sqlite/connection.h"
#include "store/create.h"
#include "store/list.h"
#include "store/task_base_select.h"

namespace larkwell {
namespace {

using Clock = std::chrono::steady_clock;
using bench::PageCaller;
using platform::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Json draft_json(int i) {
  return Json{{"customerName", "客户 " + std::to_string(i % 50)},
              {"title", "第 " + std::to_string(i) + " 件事：回电话确认报价和交付日期"},
              {"note", "带上合同和上次的会议纪要"},
              {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
              {"attachmentPaths", Json::array()}};
}

TodoDraft draft(int i) {
  TodoDraft d;
  d.customer_name = "客户 " + std::to_string(i % 50);
  d.title = "第 " + std::to_string(i) + " 件事：回电话确认报价和交付日期";
  d.note = "带上合同和上次的会议纪要";
  d.received_at = "2026-03-02T09:30:00.000+08:00";
  return d;
}

sqlite3* open_bare(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr,
               nullptr, nullptr);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// The visible rows, read and written as one JSON text by SQLite itself: the command's members in
// its order, for rows as seeded here (a workflow, no step completion).
std::string bare_list(sqlite3* db) {
  static const char* sql =
      "SELECT json_group_array(json_object('workflow', json(workflow), 'repeat', json(repeat), "
      "'repeatCompletion', json(repeat_completion), 'repeatSourceId', repeat_source_id, 'id', id, "
      "'steps', json(steps), 'customerName', customer_name, 'category', category, "
      "'title', title, 'note', note, 'status', status, 'createdAt', created_at, 'receivedAt', received_at, "
      "'startAt', start_at, 'dueAt', due_at, 'reminderAt', reminder_at, 'reminderRevision', "
      "reminder_revision, "
      "'reminderNextAt', (SELECT r.next_trigger_at FROM todo_reminders r WHERE r.task_id = t.id AND "
      "r.revision = "
      "t.reminder_revision AND r.status IN ('scheduled','delivered') ORDER BY r.next_trigger_at LIMIT 1), "
      "'urgentAt', urgent_at, 'waitingAt', waiting_at, 'completedAt', completed_at, 'attachmentPaths', "
      "json(attachment_paths), 'updatedAt', updated_at, "
      "'archivedAt', archived_at)) FROM (SELECT * FROM todo_tasks WHERE deleted_at IS NULL AND archived_at "
      "IS NULL "
      "ORDER BY updated_at DESC, id) t";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  std::string text;
  if (sqlite3_step(st) == SQLITE_ROW) {
    text.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
  }
  sqlite3_finalize(st);
  return text;
}

// The same visible rows and columns as the sqlite3 shell writes them in its JSON mode, read whole
// from its output as a caller would: the floor the list is measured against, process start included.
std::string shell_list(const std::string& db_path) {
  static const char* sql =
      "SELECT workflow, repeat, repeat_completion AS repeatCompletion, repeat_source_id AS repeatSourceId, "
      "id, "
      "steps, customer_name AS customerName, category, title, note, status, created_at AS createdAt, "
      "received_at AS receivedAt, start_at AS startAt, due_at AS dueAt, reminder_at AS reminderAt, "
      "reminder_revision AS reminderRevision, (SELECT r.next_trigger_at FROM todo_reminders r WHERE "
      "r.task_id = "
      "t.id AND r.revision = t.reminder_revision AND r.status IN ('scheduled','delivered') ORDER BY "
      "r.next_trigger_at LIMIT 1) AS reminderNextAt, urgent_at AS urgentAt, waiting_at AS waitingAt, "
      "completed_at "
      "AS completedAt, attachment_paths AS attachmentPaths, updated_at AS updatedAt, archived_at AS "
      "archivedAt "
      "FROM todo_tasks t WHERE deleted_at IS NULL AND archived_at IS NULL ORDER BY updated_at DESC, id";
  const std::string command = "sqlite3 -json -readonly '" + db_path + "' \"" + sql + "\"";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
    ::pclose(pipe);
  }
  return out;
}

// The resident size of this process (the host runs in it) in MiB.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void bare_insert(sqlite3* db, int i) {
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO todo_tasks(id, customer_name, category, title, note, status, received_at, "
      "attachment_paths, created_at, updated_at) VALUES (?1, ?2, '', ?3, ?4, 'pending', ?5, '[]', "
      "?6, ?6)",
      -1, &st, nullptr);
  const std::string id = "bare-" + std::to_string(i);
  const TodoDraft d = draft(i);
  sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, d.customer_name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, d.title.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 4, d.note.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 5, d.received_at.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 6, "2026-03-02T01:30:00.000Z", -1, SQLITE_STATIC);
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Grows the store to `total` tasks, drafts as the page saves them, in the store's largest batches.
Status grow_to(platform::InProcessApp& running, int& stored, int total) {
  return with_storage(running.app(), [&](OpenStorage& s) -> Status {
    for (; stored < total; stored += static_cast<int>(kMaxDraftsPerSave)) {
      std::vector<TodoDraft> drafts;
      for (std::size_t k = 0; k < kMaxDraftsPerSave; ++k)
        drafts.push_back(draft(stored + static_cast<int>(k)));
      LARKWELL_TRY_STATUS(save_drafts(s.connection, drafts, s.attachment_root));
    }
    return {};
  });
}

// The list over a kept connection against the sqlite3 shell, paired call by call (A B A B) so that
// both see the same load; the median of each side and of the pairs' ratios.
int list_against_shell(PageCaller& page, const std::string& db_path, int tasks, int pairs) {
  std::vector<double> command, shell, ratio;
  std::size_t command_bytes = 0, shell_bytes = 0;
  for (int round = 0; round < pairs; ++round) {
    auto start = Clock::now();
    auto answer = page.invoke("larkwell_list_tasks");
    command.push_back(ms_since(start));
    if (!answer || answer->status != 200) {
      log_error("list failed: " + std::to_string(answer ? answer->status : 0));
      return 1;
    }
    command_bytes = answer->body.size();
    start = Clock::now();
    shell_bytes = shell_list(db_path).size();
    shell.push_back(ms_since(start));
    ratio.push_back(command.back() / shell.back());
  }
  std::printf(
      "list of %6d tasks: command median %7.1f ms (%zu bytes), sqlite3 -json %7.1f ms (%zu bytes), "
      "ratio median %.2f, of medians %.2f (goal <= 1.5)\n",
      tasks, median(command), command_bytes, median(shell), shell_bytes, median(ratio),
      median(command) / median(shell));
  // The two getters the page asks for at its start, beside the list: called again with nothing
  // changed between the calls, and each right after a write to a row (a task's urgent mark
  // switched), the call every change of the page is followed by.
  std::vector<double> info, settings, info_after, settings_after;
  auto marked = page.invoke("larkwell_create_task", {{"draft", draft_json(tasks)}});
  if (!marked || marked->status != 200) {
    log_error("create failed");
    return 1;
  }
  const std::string id = Json::parse(marked->body).at("id").get<std::string>();
  bool urgent = false;
  auto write = [&] {
    urgent = !urgent;
    auto answer = page.invoke("larkwell_set_urgent", {{"id", id}, {"urgent", urgent}});
    return answer && answer->status == 200;
  };
  auto timed = [&](const char* getter, std::vector<double>& into) {
    auto start = Clock::now();
    auto answer = page.invoke(getter);
    into.push_back(ms_since(start));
    return answer && answer->status == 200;
  };
  for (int round = 0; round < 7; ++round) {
    const bool ok = timed("larkwell_app_info", info) && timed("larkwell_settings_load", settings) &&
                    write() && timed("larkwell_app_info", info_after) && write() &&
                    timed("larkwell_settings_load", settings_after);
    if (!ok) {
      log_error("app info, settings or the write failed");
      return 1;
    }
  }
  if (auto gone = page.invoke("larkwell_delete_task", {{"id", id}}); !gone || gone->status != 200) {
    log_error("delete failed");
    return 1;
  }
  std::printf(
      "  at %d tasks: larkwell_app_info median %.2f ms, right after a write %.2f ms; larkwell_settings_load "
      "median %.2f ms, right after a write %.2f ms (goal < 5)\n",
      tasks, median(info), median(info_after), median(settings), median(settings_after));
  std::fflush(stdout);
  return 0;
}

// A program of one run in a home of its own, the home removed again whatever `body` answers.
template <class Body>
int in_private_program(Body&& body) {
  const auto home = bench::PrivateHome::make();
  if (!home) return 1;
  // Commands run in process here: nothing may reach for a display.
  ::unsetenv("DISPLAY");
  int code = 1;
  {
    platform::InProcessApp running(build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"}),
                                   platform::InProcessApp::quiet());
    if (running.build_result().ok())
      code = body(running, *home);
    else
      log_error("set-up failed: " + running.build_result().message());
  }
  home->remove();
  return code;
}

// The list at 1,000, 10,000 and 100,000 tasks, and the host's resident size over 300 lists of
// 10,000, in a home of its own.
int run_scaling() {
  return in_private_program([&](platform::InProcessApp& running, const bench::PrivateHome& home) {
    int code = 0;
    PageCaller page(running.app().port(), running.app().token());
    const std::string db_path = (home.data_folder() / "larkwell.sqlite").string();
    int stored = 0;
    const std::pair<int, int> sizes[] = {{1000, 9}, {10000, 7}, {100000, 5}};
    for (const auto& [tasks, pairs] : sizes) {
      if (Status grown = grow_to(running, stored, tasks); !grown.ok()) {
        log_error("seeding failed: " + grown.message());
        return 1;
      }
      if (tasks == 10000) {
        // The resident size after the first list and after 300, every one answered in full.
        const double before = resident_mib();
        double first = 0;
        for (int round = 1; round <= 300; ++round) {
          auto answer = page.invoke("larkwell_list_tasks");
          if (!answer || answer->status != 200) {
            log_error("list failed");
            return 1;
          }
          if (round == 1) first = resident_mib();
          if (round == 100 || round == 200)
            std::printf("  resident after %d lists: %.0f MiB\n", round, resident_mib());
        }
        const double last = resident_mib();
        std::printf(
            "resident size, 10000 tasks: %.0f MiB before, %.0f MiB after the first list, %.0f MiB after "
            "300 (%.2fx, goal <= 1.5)\n",
            before, first, last, last / first);
        std::fflush(stdout);
      }
      code |= list_against_shell(page, db_path, tasks, pairs);
    }
    return code;
  });
}

// The sqlite3 shell's JSON of the records of `ids` from the same file, the SQL on its input: the
// floor of one part, process start included.
std::string shell_part(const std::string& db_path, const std::vector<std::string>& ids) {
  std::string sql =
      "SELECT workflow, repeat, repeat_completion AS repeatCompletion, repeat_source_id AS repeatSourceId, "
      "t.id AS id, steps, customer_name AS customerName, category, title, note, status, created_at AS "
      "createdAt, "
      "received_at AS receivedAt, start_at AS startAt, due_at AS dueAt, reminder_at AS reminderAt, "
      "reminder_revision AS reminderRevision, (SELECT min(+r.next_trigger_at) FROM todo_reminders r WHERE "
      "r.task_id = t.id AND r.revision = t.reminder_revision AND r.status IN ('scheduled','delivered')) AS "
      "reminderNextAt, urgent_at AS urgentAt, waiting_at AS waitingAt, completed_at AS completedAt, "
      "attachment_paths AS attachmentPaths, updated_at AS updatedAt, archived_at AS archivedAt "
      "FROM json_each('";
  sql += Json(ids).dump();
  sql +=
      "') AS asked JOIN todo_tasks t ON t.id = asked.value WHERE deleted_at IS NULL AND archived_at IS NULL";
  sql += " ORDER BY asked.key;\n";
  char input[] = "/tmp/larkwell-parts-XXXXXX";
  const int fd = ::mkstemp(input);
  if (fd < 0) return {};
  const bool written = ::write(fd, sql.data(), sql.size()) == static_cast<ssize_t>(sql.size());
  ::close(fd);
  std::string out;
  if (written) {
    const std::string command = "sqlite3 -json -readonly '" + db_path + "' < " + input;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char block[1 << 16];
      std::size_t n;
      while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
      ::pclose(pipe);
    }
  }
  ::unlink(input);
  return out;
}

// The parts' records asked over HTTP with `ahead` on their way at once, each on a connection of
// its own, the next asked as one comes in: the wall time of the whole list and of each part.
struct PartsRun {
  double whole_ms = 0;
  std::vector<double> part_ms;
  std::size_t bytes = 0;
  bool ok = true;
};

PartsRun parts_over_http(platform::InProcessApp& running, const std::vector<std::vector<std::string>>& parts,
                         int ahead) {
  PartsRun run;
  run.part_ms.assign(parts.size(), 0);
  std::atomic<std::size_t> next{0}, bytes{0};
  std::atomic<bool> ok{true};
  const auto start = Clock::now();
  std::vector<std::thread> callers;
  for (int k = 0; k < ahead; ++k) {
    callers.emplace_back([&] {
      PageCaller page(running.app().port(), running.app().token());
      for (std::size_t part = next++; part < parts.size(); part = next++) {
        const auto asked = Clock::now();
        auto answer = page.invoke("larkwell_get_tasks", {{"ids", parts[part]}});
        run.part_ms[part] = ms_since(asked);
        if (!answer || answer->status != 200) ok = false;
        if (answer) bytes += answer->body.size();
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  run.whole_ms = ms_since(start);
  run.bytes = bytes;
  run.ok = ok;
  return run;
}

// The store's connection's SELECT of a part's rows stepped through, every column's text touched
// and nothing made of it: what the SQL alone costs.
double bare_part_ms(sqlite3* db, const std::vector<std::string>& ids) {
  static const std::string sql = [] {
    std::string text(task_base_select());
    text.resize(text.rfind("todo_tasks.* FROM todo_tasks"));
    text +=
        "workflow, repeat, repeat_completion, repeat_source_id FROM todo_tasks WHERE id = ?1 AND "
        "deleted_at IS NULL AND archived_at IS NULL";
    return text;
  }();
  const auto start = Clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::size_t touched = 0;
  for (const std::string& id : ids) {
    sqlite3_bind_text(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
        sqlite3_column_text(st, c);
        touched += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      }
    }
    sqlite3_reset(st);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
  const double ms = ms_since(start);
  return touched > 0 ? ms : -1;
}

int run_parts() {
  return in_private_program([&](platform::InProcessApp& running, const bench::PrivateHome& home) {
    int code = 0;
    constexpr int kTasks = 100000;
    constexpr std::size_t kPart = 2000;
    int stored = 0;
    if (Status grown = grow_to(running, stored, kTasks); !grown.ok()) {
      log_error("seeding failed: " + grown.message());
      return 1;
    }
    const std::string db_path = (home.data_folder() / "larkwell.sqlite").string();
    PageCaller page(running.app().port(), running.app().token());
    auto heads = page.invoke("larkwell_list_task_heads");
    if (!heads || heads->status != 200) {
      log_error("heads failed");
      return 1;
    }
    std::vector<std::vector<std::string>> parts;
    for (const Json& head : Json::parse(heads->body)) {
      if (parts.empty() || parts.back().size() == kPart) parts.emplace_back();
      parts.back().push_back(head.at(0).get<std::string>());
    }
    std::printf("parts: %d tasks, %zu parts of up to %zu ids (heads %zu bytes)\n", kTasks, parts.size(),
                kPart, heads->body.size());

    // In process, one reader, the parts one after another: the command's writer, the bare SQL of
    // the same rows, and the encoding alone of the records the list reads.
    sqlite3* bare = open_bare(db_path);
    auto records =
        with_storage(running.app(), [](OpenStorage& s) { return list_visible_tasks(s.connection); });
    if (!records.ok() || records->size() != static_cast<std::size_t>(kTasks)) {
      log_error("the list failed");
      return 1;
    }
    for (int round = 0; round < 3; ++round) {
      double writer = 0, sql = 0, encoding = 0, shell = 0, writer_max = 0;
      std::size_t writer_bytes = 0, shell_bytes = 0;
      for (std::size_t part = 0; part < parts.size(); ++part) {
        auto start = Clock::now();
        auto text = read_store_rows(running.app(), [&](sqlite::Connection& db) -> Result<std::string> {
          std::string out;
          LARKWELL_TRY_STATUS(write_visible_tasks_by_id_json(db, parts[part], out));
          return out;
        });
        const double ms = ms_since(start);
        writer += ms;
        writer_max = std::max(writer_max, ms);
        if (!text.ok())
          code = 1;
        else
          writer_bytes += text->size();
        const double bare_ms = bare_part_ms(bare, parts[part]);
        if (bare_ms < 0) code = 1;
        sql += bare_ms;
        start = Clock::now();
        std::string encoded = "[";
        for (std::size_t k = part * kPart; k < std::min(records->size(), (part + 1) * kPart); ++k) {
          if (encoded.size() > 1) encoded += ',';
          serialize_todo_task((*records)[k], encoded);
        }
        encoded += ']';
        encoding += ms_since(start);
        start = Clock::now();
        shell_bytes += shell_part(db_path, parts[part]).size();
        shell += ms_since(start);
      }
      std::printf(
          "  in process, parts in sequence: the command's writer %.0f ms (%zu bytes, the longest part "
          "%.1f ms); the same rows' bare SQL on a connection of SQLite's defaults %.0f ms, the encoding "
          "of the records %.0f ms; sqlite3 -json of the same parts %.0f ms (%zu bytes), ratio %.2f\n",
          writer, writer_bytes, writer_max, sql, encoding, shell, shell_bytes, writer / shell);
      std::fflush(stdout);
    }
    sqlite3_close(bare);

    // Over HTTP: one after another, as the page asks (three on their way), and six, alternating.
    for (int round = 0; round < 3; ++round) {
      for (const int ahead : {1, 3, 6}) {
        const PartsRun run = parts_over_http(running, parts, ahead);
        if (!run.ok) code = 1;
        std::printf("  over HTTP, %d on their way: the whole list in %.0f ms (%zu bytes); a part %s\n", ahead,
                    run.whole_ms, run.bytes, bench::describe_ms(run.part_ms).c_str());
        std::fflush(stdout);
      }
      const auto start = Clock::now();
      const std::size_t bytes = shell_list(db_path).size();
      std::printf(
          "  floor: sqlite3 -json of the whole list at once %.0f ms (%zu bytes); goal: the whole list "
          "in <= 3 s\n",
          ms_since(start), bytes);
      std::fflush(stdout);
    }
    return code;
  });
}

int run_bench(bool creates_only) {
  return in_private_program([&](platform::InProcessApp& running, const bench::PrivateHome& home) {
    int code = 0;
    auto client = running.client();
    PageCaller page(running.app().port(), running.app().token());

    // 10,000 tasks, stored twenty to a transaction.
    constexpr int kTasks = 10000;
    Status seeded = with_storage(running.app(), [&](OpenStorage& s) -> Status {
      for (int i = 0; i < kTasks; i += 20) {
        std::vector<TodoDraft> drafts;
        for (int k = 0; k < 20; ++k) drafts.push_back(draft(i + k));
        LARKWELL_TRY_STATUS(save_drafts(s.connection, drafts, s.attachment_root));
      }
      return {};
    });
    if (!seeded.ok()) {
      log_error("seeding failed: " + seeded.message());
      return 1;
    }
    const std::string db_path = (home.data_folder() / "larkwell.sqlite").string();
    sqlite3* bare = open_bare(db_path);

    std::vector<double> command, alone;
    std::string command_text, alone_text;
    for (int round = 0; round < (creates_only ? 0 : 15); ++round) {
      auto start = Clock::now();
      auto answer = page.invoke("larkwell_list_tasks");
      command.push_back(ms_since(start));
      if (!answer || answer->status != 200) {
        log_error("list failed: " + std::to_string(answer ? answer->status : 0));
        code = 1;
      } else {
        command_text = std::move(answer->body);
      }
      start = Clock::now();
      alone_text = bare_list(bare);
      alone.push_back(ms_since(start));
    }
    // Where the command's time goes: the store's read and the record writer; the rest is the
    // request, the job hand-over and the transfer. The test client's tree of the answer is the
    // caller's own cost, shown apart.
    std::vector<double> read, write, tree;
    for (int round = 0; round < (creates_only ? 0 : 5); ++round) {
      auto start = Clock::now();
      auto tasks =
          with_storage(running.app(), [](OpenStorage& s) { return list_visible_tasks(s.connection); });
      read.push_back(ms_since(start));
      start = Clock::now();
      std::string text;
      serialize_todo_tasks(*tasks, text);
      write.push_back(ms_since(start));
      start = Clock::now();
      Json parsed = Json::parse(command_text);
      tree.push_back(ms_since(start));
      if (parsed.size() != kTasks) {
        log_error("list answered " + std::to_string(parsed.size()) + " tasks");
        code = 1;
      }
    }
    if (!creates_only) {
      std::printf("  of which: store read %.1f ms, record writer %.1f ms\n", median(read), median(write));
      std::printf("larkwell_list_tasks, %d tasks over HTTP: median %.1f ms (%zu bytes)\n", kTasks,
                  median(command), command_text.size());
      std::printf(
          "bare SQLite, same rows as JSON:          median %.1f ms (%zu bytes)   ratio %.2f (goal <= 1.5)\n",
          median(alone), alone_text.size(), median(command) / median(alone));
      std::printf("  same text: %s; a test client's tree of the answer: %.1f ms more\n",
                  command_text == alone_text ? "yes" : "NO", median(tree));
    }

    // The command over one kept connection, as a page calls, beside the same row inserted into the
    // same file by bare SQLite, the store's own create, a command that does no work and a flush of
    // a small file to the same disk, in turn (A B C D E A B C D E) so that all five see the same
    // load; a new connection per call, as the test client does, apart. A create's floor is the
    // bare insert and the empty command's round trip of the same round: the insert alone leaves
    // out the transport every command pays, and both are bound by the disk's flush, which is
    // printed beside them because it moves the ratio from run to run.
    const std::filesystem::path probe_path = home.data_folder() / "flush-probe";
    const int probe = ::open(probe_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (probe < 0) {
      log_error("flush probe: " + probe_path.string());
      return 1;
    }
    const std::string page_bytes(4096, 'x');
    std::vector<double> create, fresh, insert, stored, empty, flush, ratio, floor_ratio, stored_ratio;
    for (int round = 0; round < 300; ++round) {
      auto start = Clock::now();
      auto answer = page.invoke("larkwell_create_task", {{"draft", draft_json(round)}});
      create.push_back(ms_since(start));
      if (!answer || answer->status != 200) {
        log_error("create failed: " + (answer ? answer->body : std::string("no answer")));
        code = 1;
      }
      start = Clock::now();
      bare_insert(bare, round);
      insert.push_back(ms_since(start));
      start = Clock::now();
      auto task = with_storage(running.app(), [&](OpenStorage& s) {
        return create_task(s.connection, draft(round), s.attachment_root);
      });
      stored.push_back(ms_since(start));
      if (!task.ok()) code = 1;
      start = Clock::now();
      auto nothing = page.invoke("framework:app.version");
      empty.push_back(ms_since(start));
      if (!nothing || nothing->status != 200) code = 1;
      start = Clock::now();
      if (::pwrite(probe, page_bytes.data(), page_bytes.size(), 0) !=
              static_cast<ssize_t>(page_bytes.size()) ||
          ::fdatasync(probe) != 0)
        code = 1;
      flush.push_back(ms_since(start));
      ratio.push_back(create.back() / insert.back());
      floor_ratio.push_back(create.back() / (insert.back() + empty.back()));
      stored_ratio.push_back(stored.back() / insert.back());
      start = Clock::now();
      auto again = client.invoke("larkwell_create_task", {{"draft", draft_json(round)}});
      fresh.push_back(ms_since(start));
      if (again.status != 200) code = 1;
    }
    ::close(probe);
    std::printf(
        "larkwell_create_task, headless host over one kept connection: %s (a new connection each: %.2f "
        "ms)\n",
        bench::describe_ms(create).c_str(), median(fresh));
    std::printf(
        "the same row inserted by bare SQLite (the program's schema, WAL, synchronous FULL, foreign keys): "
        "%s; the store's create alone %.2f ms (ratio median %.2f to the insert)\n",
        bench::describe_ms(insert).c_str(), median(stored), median(stored_ratio));
    std::printf(
        "an empty command's round trip (framework:app.version), headless host over one kept connection: "
        "%s (goal <= 0.3)\n",
        bench::describe_ms(empty).c_str());
    std::printf("a 4 KiB write and fdatasync on the same disk: %s\n", bench::describe_ms(flush).c_str());
    const bench::Figures to_floor = bench::figures_of(floor_ratio);
    std::printf(
        "create to its floor (the bare insert + the empty round trip of the same round): ratio median %.2f "
        "(p90 %.2f, max %.2f; goal <= 1.3); to the insert alone median %.2f\n",
        to_floor.median, to_floor.p90, to_floor.max, median(ratio));
    sqlite3_close(bare);
    return code;
  });
}

}  // namespace
}  // namespace larkwell

// `creates` runs the create and the round trip alone; `parts` the records of 100,000 tasks by id in parts.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "parts") return larkwell::run_parts();
  const bool creates_only = argc > 1 && std::string_view(argv[1]) == "creates";
  const int code = larkwell::run_bench(creates_only);
  return creates_only ? code : code | larkwell::run_scaling();
}
