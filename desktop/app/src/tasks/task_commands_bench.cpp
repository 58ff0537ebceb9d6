// Figures of the task commands over the headless host's HTTP interface, beside the same work done
// by bare SQLite with the connection settings of the store: the list of 10,000 tasks, and one
// created task.
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/app_context.h"
#include "bench_support/private_home.h"
#include "kit/commands.h"
#include "shell/lib.h"
#include "platform/headless/in_process.h"
#include "records/task_json.h"
#include "store/create.h"
#include "store/list.h"

namespace larkwell {
namespace {

using Clock = std::chrono::steady_clock;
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
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr, nullptr,
               nullptr);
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
      "'startAt', start_at, 'dueAt', due_at, 'reminderAt', reminder_at, 'reminderRevision', reminder_revision, "
      "'reminderNextAt', (SELECT r.next_trigger_at FROM todo_reminders r WHERE r.task_id = t.id AND r.revision = "
      "t.reminder_revision AND r.status IN ('scheduled','delivered') ORDER BY r.next_trigger_at LIMIT 1), "
      "'urgentAt', urgent_at, 'waitingAt', waiting_at, 'completedAt', completed_at, 'attachmentPaths', "
      "json(attachment_paths), 'updatedAt', updated_at, "
      "'archivedAt', archived_at)) FROM (SELECT * FROM todo_tasks WHERE deleted_at IS NULL AND archived_at IS NULL "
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

// Calls commands as a page's fetch does: over one kept connection, without delaying small writes,
// taking the answer as the bytes received (no tree of them).
class PageCaller {
 public:
  PageCaller(std::uint16_t port, const std::string& token)
      : client_("127.0.0.1", port), headers_{{"Authorization", "Bearer " + token}} {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    client_.set_read_timeout(60, 0);
  }
  httplib::Result invoke(const std::string& command, const Json& args = Json::object()) {
    return client_.Post("/ipc/" + command, headers_, args.dump(), "application/json");
  }

 private:
  httplib::Client client_;
  httplib::Headers headers_;
};

void bare_insert(sqlite3* db, int i) {
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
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

int run_bench() {
  const auto home = bench::PrivateHome::make();
  if (!home) return 1;
  ::unsetenv("DISPLAY");

  int code = 0;
  {
    platform::InProcessApp running(build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"}),
                                   platform::InProcessApp::quiet());
    if (!running.build_result().ok()) {
      std::fprintf(stderr, "set-up failed: %s\n", running.build_result().message().c_str());
      return 1;
    }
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
      std::fprintf(stderr, "seeding failed: %s\n", seeded.message().c_str());
      return 1;
    }
    const std::string db_path = (home->data_folder() / "larkwell.sqlite").string();
    sqlite3* bare = open_bare(db_path);

    std::vector<double> command, alone;
    std::string command_text, alone_text;
    for (int round = 0; round < 15; ++round) {
      auto start = Clock::now();
      auto answer = page.invoke("larkwell_list_tasks");
      command.push_back(ms_since(start));
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "list failed: %d\n", answer ? answer->status : 0);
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
    for (int round = 0; round < 5; ++round) {
      auto start = Clock::now();
      auto tasks = with_storage(running.app(), [](OpenStorage& s) { return list_visible_tasks(s.connection); });
      read.push_back(ms_since(start));
      start = Clock::now();
      std::string text;
      serialize_todo_tasks(*tasks, text);
      write.push_back(ms_since(start));
      start = Clock::now();
      Json parsed = Json::parse(command_text);
      tree.push_back(ms_since(start));
      if (parsed.size() != kTasks) {
        std::fprintf(stderr, "list answered %zu tasks\n", parsed.size());
        code = 1;
      }
    }
    std::printf("  of which: store read %.1f ms, record writer %.1f ms\n", median(read), median(write));
    std::printf("larkwell_list_tasks, %d tasks over HTTP: median %.1f ms (%zu bytes)\n", kTasks, median(command),
                command_text.size());
    std::printf("bare SQLite, same rows as JSON:          median %.1f ms (%zu bytes)   ratio %.2f (goal <= 2)\n",
                median(alone), alone_text.size(), median(command) / median(alone));
    std::printf("  same text: %s; a test client's tree of the answer: %.1f ms more\n",
                command_text == alone_text ? "yes" : "NO", median(tree));

    // One kept connection, as a page calls; a new connection per call, as the test client does.
    std::vector<double> create, fresh, insert;
    for (int round = 0; round < 60; ++round) {
      auto start = Clock::now();
      auto answer = page.invoke("larkwell_create_task", {{"draft", draft_json(round)}});
      create.push_back(ms_since(start));
      if (!answer || answer->status != 200) {
        std::fprintf(stderr, "create failed: %s\n", answer ? answer->body.c_str() : "no answer");
        code = 1;
      }
      start = Clock::now();
      bare_insert(bare, round);
      insert.push_back(ms_since(start));
      start = Clock::now();
      auto again = client.invoke("larkwell_create_task", {{"draft", draft_json(round)}});
      fresh.push_back(ms_since(start));
      if (again.status != 200) code = 1;
    }
    // Where the command's time goes: the store's own create, and a call that does no work.
    std::vector<double> stored, empty;
    for (int round = 0; round < 30; ++round) {
      auto start = Clock::now();
      auto task = with_storage(running.app(), [&](OpenStorage& s) {
        return create_task(s.connection, draft(round), s.attachment_root);
      });
      stored.push_back(ms_since(start));
      if (!task.ok()) code = 1;
      start = Clock::now();
      (void)page.invoke("framework:app.version");
      empty.push_back(ms_since(start));
    }
    std::printf("  of which: store's create %.2f ms; a call doing nothing %.2f ms\n", median(stored), median(empty));
    std::printf("larkwell_create_task over HTTP:          median %.2f ms (a new connection each: %.2f ms)\n",
                median(create), median(fresh));
    std::printf("bare SQLite, one insert transaction:     median %.2f ms   ratio %.2f (goal <= 1.5)\n", median(insert),
                median(create) / median(insert));
    sqlite3_close(bare);
  }
  home->remove();
  return code;
}

}  // namespace
}  // namespace larkwell

int main() { return larkwell::run_bench(); }
