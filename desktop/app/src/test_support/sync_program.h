#pragma once
// The devices of the sync tests as a person meets them: the real larkwell-desktop, each in a
// process and a home of its own on the headless host, signed in to one account of a fake official
// service that the test's own process runs, and driven through the commands the main window
// sends. Each device's store is read from its database file (deleted rows included).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_client.h"
#include "store/sync_task_row.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_run.h"
#include "testing/fake_official_service.h"

namespace larkwell::test {

using platform::Json;

// The fake official service of one test and its authority's certificate in a file, as a program
// of another process needs it.
class SyncService {
 public:
  SyncService();

  testing::FakeOfficialService& fake() { return service_; }
  const std::filesystem::path& root() const { return home_.root(); }
  // What a program started by the test needs besides its home to reach the fake.
  std::map<std::string, std::string> service_env() const;

 private:
  platform::test::TempHome home_;
  testing::TestAuthority authority_;
  testing::FakeOfficialService service_{authority_};
  std::filesystem::path ca_file_;
};

class SyncProgram {
 public:
  // Starts the program in `service.root()/name` (a home kept across restarts of the same name);
  // `extra_env` adds to its environment (TZ, for one). A program that does not come up throws.
  SyncProgram(SyncService& service, const std::string& name,
              const std::map<std::string, std::string>& extra_env = {});
  ~SyncProgram();

  const std::string& name() const { return name_; }
  platform::HeadlessClient& client() { return *client_; }
  std::filesystem::path data_folder() const;

  platform::HttpAnswer invoke(const std::string& command, const Json& args = Json::object());
  // The answer of a command that must succeed (a failure fails the test and answers null).
  Json ok(const std::string& command, const Json& args = Json::object());

  // Signs in through the QR login, confirmed on the fake as the phone would, and switches sync on.
  void sign_in(const std::string& account);

  // A task made with the editor's fields; `extra` adds or replaces draft members.
  Json create(const std::string& title, const Json& extra = Json::object());
  // Saves the task's own draft with `changes` over it, as the editor does.
  Json edit(const std::string& id, const Json& changes);
  Json set_status(const std::string& id, const std::string& status);
  Json remove(const std::string& id);

  // One `larkwell_sync_now`: the report, or the refusal's text as a JSON string (status 422).
  platform::HttpAnswer sync();
  // A sync that must succeed: its report.
  Json synced();

  // A backup written to `zip`, with the host answering the save dialog.
  void export_backup(const std::filesystem::path& zip);
  // The restore of `zip` after its preview, as the settings page does it.
  Json restore_backup(const std::filesystem::path& zip);

  // Every row of the store, deleted ones included; one by id.
  std::vector<SyncTaskRow> rows() const;
  std::optional<SyncTaskRow> row(const std::string& id) const;
  // The record this device last agreed with the service for the task, if it keeps one.
  std::optional<SyncTaskRow> base(const std::string& id) const;

 private:
  void start();

  SyncService& service_;
  std::string name_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<ProgramRun> program_;
  std::unique_ptr<platform::HeadlessClient> client_;
  std::unique_ptr<platform::HeadlessClient> runs_;  // for sync runs, waited for as long as they take
};

// The fields every draft needs.
Json task_draft(const std::string& title, const std::string& customer = "客户甲");
// A task as another client of the service pushes it, straight into the fake.
Json service_task(const std::string& title, const std::string& note = "");
// The draft members of a task that repeats every `interval` days from today, due in `hours`.
Json daily_repeat(int interval, int hours);

}  // namespace larkwell::test
