// Arbitrary bytes through the reader of the stored diagnostics report and, as a detail, through the
// detail reader: nothing may crash, and a report that reads must write back to text that reads as
// the same report and writes the same bytes again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "records/diagnostics_json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto report = larkwell::diagnostics::deserialize_diagnostic_report(text);
  if (report.ok()) {
    const std::string written = larkwell::diagnostics::write_diagnostics_report(*report);
    auto again = larkwell::diagnostics::deserialize_diagnostic_report(written);
    check(again.ok() && *again == *report);
    check(larkwell::diagnostics::write_diagnostics_report(*again) == written);
  }
  auto tree = larkwell::json::parse_strict(text, larkwell::json::RepeatedMembers::keep_all);
  if (tree.ok()) {
    (void)larkwell::diagnostics::parse_diagnostic_detail_json(*tree);
    (void)larkwell::diagnostics::read_client_diagnostic_input(*tree);
  }
  return 0;
}
