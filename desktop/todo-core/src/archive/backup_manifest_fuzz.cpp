// Arbitrary bytes as a backup's "tasks.json" and "attachments.json", read as the import reads
// them: the manifests, then the records' dates; nothing may crash, and records that read must
// write back to a manifest that reads as the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archive/record_dates.h"
#include "records/backup_json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)larkwell::deserialize_attachment_manifest(text);
  auto manifest = larkwell::deserialize_backup_manifest(text);
  if (!manifest.ok()) return 0;
  for (const larkwell::BackupRecord& record : manifest->tasks)
    (void)larkwell::normalize_backup_record_dates(record);
  const std::string written = larkwell::serialize_backup_manifest(manifest->format, manifest->version,
                                                                  manifest->workflow, manifest->tasks);
  auto again = larkwell::deserialize_backup_manifest(written);
  check(again.ok() && again->tasks == manifest->tasks);
  return 0;
}
