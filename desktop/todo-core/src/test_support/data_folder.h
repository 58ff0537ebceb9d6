#pragma once
// An application data folder opened as the program opens it (open_storage): the task database at
// the current version and the attachment folder in the named layout, with helpers to fill it.
// Every fixture starts from a copy of one folder made per test program, so opening is quick.

#include <filesystem>
#include <string>
#include <string_view>

#include "local/storage.h"
#include "test_support/sandbox.h"
#include "test_support/store_fixture.h"

namespace larkwell::test {

class DataFolder {
 public:
  DataFolder();
  // An empty data folder at `folder` (a path inside some sandbox); opened at once.
  explicit DataFolder(const std::filesystem::path& folder);

  OpenStorage& store() { return *store_; }
  sqlite::Connection& db() { return store_->connection; }
  const std::filesystem::path& folder() const { return folder_; }
  AttachmentRoot attachments();

  // A stored attachment with this original name; returns its id.
  std::string add_attachment(std::string_view bytes, std::string_view original_name);
  // A task row (see insert_task_row) under a new id, which is returned.
  std::string add_task(Columns columns = {});
  void exec(std::string_view sql);

  // Closes the store and opens the folder again, as the next start does.
  void reopen();
  void close() { store_.reset(); }

 private:
  Sandbox sandbox_;
  std::filesystem::path folder_;
  std::optional<OpenStorage> store_;
};

}  // namespace larkwell::test
