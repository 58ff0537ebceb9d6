#include "test_support/sync_device.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/time.h"
#include "store/archive.h"
#include "store/create.h"
#include "store/edit.h"
#include "store/list.h"
#include "store/status.h"
#include "store/sync.h"
#include "sync/sync_run.h"

namespace larkwell::test {
namespace {

template <class T>
T value_or_throw(Result<T> result) {
  if (!result.ok()) throw std::runtime_error(result.message());
  return std::move(result).value();
}

void ok_or_throw(const Status& status) {
  if (!status.ok()) throw std::runtime_error(status.message());
}

}  // namespace

TodoDraft simple_draft(const std::string& title, const std::string& customer) {
  TodoDraft draft;
  draft.title = title;
  draft.customer_name = customer;
  draft.received_at = local_now_timestamp();
  return draft;
}

SyncDevice::SyncDevice(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  storage_ = std::make_unique<StorageState>(open_storage_slot(folder));
  with_store([&](OpenStorage& open) { folder_ = open.app_data_dir; });
}

void SyncDevice::with_store(const std::function<void(OpenStorage&)>& work) {
  auto done = storage_->slot.run([&](StorageSlot& slot) {
    if (auto* error = std::get_if<std::string>(&slot)) throw std::runtime_error(*error);
    work(std::get<OpenStorage>(slot));
  });
  if (!done) throw std::runtime_error("store lock broken");
}

void SyncDevice::set_sync_enabled(bool enabled) {
  ok_or_throw(run_sync_set_enabled_blocking(*storage_, enabled));
}

TodoTask SyncDevice::create(const std::string& title, const std::string& customer) {
  return create(simple_draft(title, customer));
}

TodoTask SyncDevice::create(const TodoDraft& draft) {
  TodoTask task;
  with_store([&](OpenStorage& open) {
    task = value_or_throw(create_task(open.connection, draft, open.attachment_root));
  });
  return task;
}

void SyncDevice::create_many(std::size_t count) {
  std::vector<TodoDraft> drafts;
  for (std::size_t i = 0; i < count; ++i) {
    TodoDraft draft = simple_draft("第 " + std::to_string(i) + " 件事：回电话确认报价和交付日期",
                                   "客户 " + std::to_string(i % 50));
    draft.note = "备注：样品寄出后跟进，附上报价单和交付计划。";
    drafts.push_back(std::move(draft));
  }
  with_store([&](OpenStorage& open) {
    for (std::size_t first = 0; first < drafts.size(); first += kMaxDraftsPerSave) {
      std::vector<TodoDraft> part(drafts.begin() + first,
                                  drafts.begin() + std::min(drafts.size(), first + kMaxDraftsPerSave));
      auto saved = save_drafts(open.connection, part, open.attachment_root);
      if (!saved.ok()) throw std::runtime_error(saved.message());
    }
  });
}

TodoTask SyncDevice::edit_title(const std::string& id, const std::string& title) {
  TodoTask task;
  with_store([&](OpenStorage& open) {
    TodoDraft draft = draft_of(value_or_throw(load_live_task(open.connection, id)));
    draft.title = title;
    task = value_or_throw(update_task(open.connection, id, draft));
  });
  return task;
}

TodoTask SyncDevice::edit_note(const std::string& id, const std::string& note) {
  TodoTask task;
  with_store([&](OpenStorage& open) {
    TodoDraft draft = draft_of(value_or_throw(load_live_task(open.connection, id)));
    draft.note = note;
    task = value_or_throw(update_task(open.connection, id, draft));
  });
  return task;
}

TodoTask SyncDevice::complete(const std::string& id) {
  TodoTask task;
  with_store([&](OpenStorage& open) {
    task = value_or_throw(set_task_status(open.connection, id, TodoStatus::completed));
  });
  return task;
}

void SyncDevice::remove(const std::string& id) {
  with_store([&](OpenStorage& open) { ok_or_throw(delete_task(open.connection, id)); });
}

std::optional<SyncTaskRow> SyncDevice::task(const std::string& id) {
  std::optional<SyncTaskRow> row;
  with_store([&](OpenStorage& open) { row = value_or_throw(read_task_for_sync(open.connection, id)); });
  return row;
}

std::optional<std::string> SyncDevice::sync_state(const std::string& key) {
  std::optional<std::string> text;
  with_store([&](OpenStorage& open) { text = value_or_throw(read_sync_state(open.connection, key)); });
  return text;
}

Result<SyncReport> SyncDevice::sync() { return run_sync(*storage_, nullptr); }

}  // namespace larkwell::test
