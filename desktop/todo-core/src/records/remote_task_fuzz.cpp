// Arbitrary bytes through the readers of the sync service's answers (the remote task and the
// pages, outcomes and navigation snapshots that hold it): nothing may crash, and a snapshot that
// reads must write back to text that reads as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/writer.h"
#include "records/navigation_json.h"
#include "records/remote_task_json.h"
#include "records/sync_pages_json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)larkwell::parse_remote_task_json(text);
  (void)larkwell::parse_pull_page(text);
  (void)larkwell::parse_push_page(text);
  (void)larkwell::parse_push_result(text);
  auto baseline = larkwell::parse_baseline(text);
  if (baseline.ok()) {
    const std::string written = larkwell::write_baseline_json(*baseline);
    auto again = larkwell::parse_baseline(written);
    check(again.ok() && *again == *baseline);
    check(larkwell::write_baseline_json(*again) == written);
  }
  return 0;
}
