#include "test_support/data_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <stdexcept>

#include "archive/writer.h"
#include "attachments/files.h"
#include "base/uuid.h"

namespace larkwell::test {

namespace fs = std::filesystem;

namespace {

struct TemplateFolder {
  fs::path root;
  fs::path data;
  TemplateFolder() {
    std::string pattern = program_tmp() + "/larkwell-data-template-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    data = root / "data";
    auto opened = open_storage(data, write_backup_zip);
    if (!opened.ok()) throw std::runtime_error("open_storage: " + opened.message());
  }
  ~TemplateFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const fs::path& template_folder() {
  static const TemplateFolder folder;
  return folder.data;
}

}  // namespace

DataFolder::DataFolder() : folder_(sandbox_.path("home/.local/share/com.ostrel.todo/data")) {
  fs::create_directories(folder_.parent_path());
  fs::copy(template_folder(), folder_, fs::copy_options::recursive);
  reopen();
}

DataFolder::DataFolder(const fs::path& folder) : folder_(folder) { reopen(); }

void DataFolder::reopen() {
  store_.reset();
  auto opened = open_storage(folder_, write_backup_zip);
  if (!opened.ok()) throw std::runtime_error("open_storage: " + opened.message());
  store_.emplace(std::move(opened).value());
}

AttachmentRoot DataFolder::attachments() {
  auto root = require_attachment_root(*store_);
  if (!root.ok()) throw std::runtime_error("attachments: " + root.message());
  return *root;
}

std::string DataFolder::add_attachment(std::string_view bytes, std::string_view original_name) {
  auto id = save_named_attachment(attachments(), bytes, original_name);
  if (!id.ok()) throw std::runtime_error("save_named_attachment: " + id.message());
  return *id;
}

std::string DataFolder::add_task(Columns columns) {
  std::string id = new_uuid_v4();
  insert_task_row(db(), id, columns);
  return id;
}

void DataFolder::exec(std::string_view sql) {
  Status status = db().execute(sql);
  ASSERT_TRUE(status.ok()) << sql << ": " << status.message();
}

}  // namespace larkwell::test
