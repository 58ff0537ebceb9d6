#include "test_support/sync_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/time.h"
#include "base/uuid.h"
#include "sqlite/connection.h"
#include "store/sync.h"
#include "store/sync_base.h"

namespace larkwell::test {

namespace fs = std::filesystem;

SyncService::SyncService() : ca_file_(home_.root() / "fake-ca.pem") {
  std::ofstream out(ca_file_);
  out << authority_.pem();
  if (!out) throw std::runtime_error("cannot write " + ca_file_.string());
}

std::map<std::string, std::string> SyncService::service_env() const {
  return {{"LARKWELL_API_BASE_URL", service_.base_url()},
          {"LARKWELL_TEST_CA_FILE", ca_file_.string()},
          // A handshake with the fake on a loaded machine can outlast the 8 s a user is given.
          {"LARKWELL_TEST_CONNECT_TIMEOUT_MS", "120000"}};
}

SyncProgram::SyncProgram(SyncService& service, const std::string& name,
                         const std::map<std::string, std::string>& extra_env)
    : service_(service), name_(name) {
  env_ = program_env((service.root() / name).string());
  for (const auto& [key, value] : service.service_env()) env_[key] = value;
  for (const auto& [key, value] : extra_env) env_[key] = value;
  start();
}

SyncProgram::~SyncProgram() {
  client_.reset();
  runs_.reset();
  if (program_) {
    program_->terminate();
    program_->wait();
  }
}

void SyncProgram::start() {
  program_ = std::make_unique<ProgramRun>(std::vector<std::string>{desktop_program()}, env_);
  std::optional<ReadyLine> ready = read_ready(*program_);
  if (!ready) throw std::runtime_error(name_ + " did not start: " + program_->error_output());
  client_ = std::make_unique<platform::HeadlessClient>(ready->port, ready->token);
  // A run has no time limit of its own, only each of its requests to the service, and a run held
  // at its push while another device's whole run goes through lasts as long as both: its answer
  // is waited for until it comes or the program ends. The cut only ends a hung run in time for
  // its test to fail with what it saw, inside the 10 minutes CTest gives a test.
  runs_ = std::make_unique<platform::HeadlessClient>(ready->port, ready->token);
  runs_->set_answer_wait(std::chrono::minutes(8));
}

fs::path SyncProgram::data_folder() const {
  return fs::path(env_.at("XDG_DATA_HOME")) / "com.ostrel.todo" / "data";
}

platform::HttpAnswer SyncProgram::invoke(const std::string& command, const Json& args) {
  return client_->invoke(command, args);
}

Json SyncProgram::ok(const std::string& command, const Json& args) {
  platform::HttpAnswer answer = invoke(command, args);
  EXPECT_EQ(answer.status, 200) << name_ << " " << command << ": " << answer.text;
  return answer.status == 200 ? answer.body : Json();
}

void SyncProgram::sign_in(const std::string& account) {
  ok("larkwell_official_begin");
  if (!service_.fake().confirm_login(account)) ADD_FAILURE() << name_ << ": no sign-in to confirm";
  Json polled = ok("larkwell_official_poll");
  EXPECT_EQ(polled["status"], "confirmed") << polled.dump();
  ok("larkwell_sync_set_enabled", {{"enabled", true}});
}

Json task_draft(const std::string& title, const std::string& customer) {
  return Json{{"customerName", customer},
              {"category", ""},
              {"title", title},
              {"note", ""},
              {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
              {"attachmentPaths", Json::array()}};
}

Json service_task(const std::string& title, const std::string& note) {
  const std::string now = format_utc_timestamp(wall_now());
  return Json{{"id", new_uuid_v4()},
              {"customerName", "客户乙"},
              {"category", ""},
              {"title", title},
              {"note", note},
              {"status", "pending"},
              {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
              {"createdAt", now},
              {"updatedAt", now},
              {"version", 1},
              {"reminderRevision", 0},
              {"steps", Json::array()},
              {"stepCompletion", nullptr},
              {"repeatCompletion", nullptr},
              {"repeatSourceId", nullptr},
              {"startAt", nullptr},
              {"dueAt", nullptr},
              {"reminderAt", nullptr},
              {"urgentAt", nullptr},
              {"waitingAt", nullptr},
              {"completedAt", nullptr},
              {"archivedAt", nullptr},
              {"deletedAt", nullptr},
              {"attachmentManifest", Json::array()}};
}

Json daily_repeat(int interval, int hours) {
  const TimePoint now = to_time_point(wall_now());
  const Date today = local_date(now);
  return Json{{"repeat",
               {{"unit", "day"},
                {"interval", interval},
                {"anchor", format_date(today)},
                {"weekdays", Json::array()},
                {"monthDay", static_cast<unsigned>(today.day())},
                {"until", nullptr},
                {"mode", "fixed"}}},
              {"dueAt", format_local_timestamp(now + std::chrono::hours(hours))}};
}

Json SyncProgram::create(const std::string& title, const Json& extra) {
  Json draft = task_draft(title);
  for (const auto& [key, value] : extra.items()) draft[key] = value;
  return ok("larkwell_create_task", {{"draft", draft}});
}

Json SyncProgram::edit(const std::string& id, const Json& changes) {
  Json task;
  for (const Json& listed : ok("larkwell_list_tasks")) {
    if (listed["id"] == id) task = listed;
  }
  if (task.is_null()) {
    ADD_FAILURE() << name_ << ": no live task " << id;
    return Json();
  }
  Json draft = Json::object();
  for (const char* member : {"customerName", "category", "title", "note", "receivedAt", "startAt", "dueAt",
                             "reminderAt", "attachmentPaths"}) {
    if (task.contains(member) && !task[member].is_null()) draft[member] = task[member];
  }
  for (const auto& [key, value] : changes.items()) draft[key] = value;
  return ok("larkwell_update_task", {{"id", id}, {"draft", draft}});
}

Json SyncProgram::set_status(const std::string& id, const std::string& status) {
  return ok("larkwell_set_status", {{"id", id}, {"status", status}});
}

Json SyncProgram::remove(const std::string& id) { return ok("larkwell_delete_task", {{"id", id}}); }

platform::HttpAnswer SyncProgram::sync() { return runs_->invoke("larkwell_sync_now"); }

Json SyncProgram::synced() {
  platform::HttpAnswer answer = sync();
  EXPECT_EQ(answer.status, 200) << name_ << " sync: " << answer.text;
  return answer.status == 200 ? answer.body : Json();
}

void SyncProgram::export_backup(const fs::path& zip) {
  client_->post("/host/dialog-answers", {{"answers", Json::array({Json{{"path", zip.string()}}})}});
  ok("larkwell_export_backup");
}

Json SyncProgram::restore_backup(const fs::path& zip) {
  client_->post("/host/dialog-answers", {{"answers", Json::array({Json{{"path", zip.string()}}})}});
  Json preview = ok("larkwell_choose_backup_import");
  return ok("larkwell_import_backup", {{"token", preview["token"]}});
}

std::vector<SyncTaskRow> SyncProgram::rows() const {
  std::vector<SyncTaskRow> out;
  auto db = sqlite::Connection::open((data_folder() / "larkwell.sqlite").string(), SQLITE_OPEN_READONLY);
  if (!db.ok()) {
    ADD_FAILURE() << name_ << ": " << db.message();
    return out;
  }
  std::vector<std::string> ids;
  {
    auto statement = db->prepare("SELECT id FROM todo_tasks ORDER BY id");
    if (!statement) {
      ADD_FAILURE() << name_ << ": cannot list the rows";
      return out;
    }
    while (true) {
      auto more = statement->step();
      if (!more || !*more) break;
      ids.push_back(statement->column_text(0));
    }
  }
  for (const std::string& id : ids) {
    Result<std::optional<SyncTaskRow>> read = read_task_for_sync(*db, id);
    if (!read.ok() || !*read) {
      ADD_FAILURE() << name_ << ": row " << id << ": " << (read.ok() ? "gone" : read.message());
      continue;
    }
    out.push_back(std::move(**read));
  }
  return out;
}

std::optional<SyncTaskRow> SyncProgram::base(const std::string& id) const {
  auto db = sqlite::Connection::open((data_folder() / "larkwell.sqlite").string(), SQLITE_OPEN_READONLY);
  if (!db.ok()) {
    ADD_FAILURE() << name_ << ": " << db.message();
    return std::nullopt;
  }
  Result<std::optional<SyncTaskRow>> read = read_sync_base(*db, id);
  if (!read.ok()) ADD_FAILURE() << name_ << ": base of " << id << ": " << read.message();
  return read.ok() ? *read : std::nullopt;
}

std::optional<SyncTaskRow> SyncProgram::row(const std::string& id) const {
  for (SyncTaskRow& row : rows()) {
    if (row.id == id) return std::move(row);
  }
  return std::nullopt;
}

}  // namespace larkwell::test
