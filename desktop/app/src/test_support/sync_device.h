#pragma once
// One device of the task sync tests: a data folder of its own with a real store behind a
// StorageState, as the program holds it, and the store work a user does between runs (create,
// edit, complete, delete), each in one locked job as the commands do it. Several devices signed in
// to one fake official service act as the user's several computers.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "kit/storage_state.h"
#include "records/sync_answers.h"
#include "records/task.h"
#include "records/todo_draft.h"
#include "store/sync_task_row.h"

namespace larkwell::test {

class SyncDevice {
 public:
  // Opens (creating) the store in `folder`; a failure throws.
  explicit SyncDevice(const std::filesystem::path& folder);

  // The store's own (canonical) folder, where its secrets live.
  const std::filesystem::path& folder() const { return folder_; }
  StorageState& storage() { return *storage_; }

  // Runs `work` on the open store under its lock; a failure throws with its message.
  void with_store(const std::function<void(OpenStorage&)>& work);

  void set_sync_enabled(bool enabled);
  TodoTask create(const std::string& title, const std::string& customer = "客户甲");
  TodoTask create(const TodoDraft& draft);
  // `count` tasks of a customer's everyday kind (fifty customers, a note each), saved as the
  // capture saves them: as many at once as one save takes.
  void create_many(std::size_t count);
  TodoTask edit_title(const std::string& id, const std::string& title);
  TodoTask edit_note(const std::string& id, const std::string& note);
  TodoTask complete(const std::string& id);
  void remove(const std::string& id);
  std::optional<SyncTaskRow> task(const std::string& id);
  std::optional<std::string> sync_state(const std::string& key);

  // A whole run (no diagnostics sink).
  Result<SyncReport> sync();

 private:
  std::filesystem::path folder_;
  std::unique_ptr<StorageState> storage_;
};

// A draft with the fields every task needs.
TodoDraft simple_draft(const std::string& title, const std::string& customer = "客户甲");

}  // namespace larkwell::test
