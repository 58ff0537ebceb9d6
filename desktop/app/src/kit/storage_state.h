#pragma once
// StorageState: the one open store of the process, or the text of the error that kept it from
// opening, which every store user then answers. Callers hold its lock for a whole store job.

#include <string>
#include <variant>

#include "base/poison_mutex.h"
#include "local/storage.h"

namespace larkwell {

using StorageSlot = std::variant<OpenStorage, std::string>;

struct StorageState {
  explicit StorageState(StorageSlot initial) : slot(std::move(initial)) {}
  PoisonMutex<StorageSlot> slot;
};

// The result of opening the store in the default data folder, as StorageState keeps it.
StorageSlot open_storage_slot(const std::filesystem::path& data_folder);

}  // namespace larkwell
