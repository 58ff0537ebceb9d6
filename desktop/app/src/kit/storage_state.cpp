#include "kit/storage_state.h"

#include "archive/writer.h"

namespace larkwell {

StorageSlot open_storage_slot(const std::filesystem::path& data_folder) {
  auto opened = open_storage(data_folder, write_backup_zip);
  if (!opened) return StorageSlot(std::in_place_type<std::string>, opened.message());
  return StorageSlot(std::in_place_type<OpenStorage>, std::move(opened).value());
}

}  // namespace larkwell
