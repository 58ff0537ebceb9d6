#pragma once
// JSON forms of the diagnostics records. Every record refuses members it does not have, a member
// given twice and a missing member that may not be absent; each comes as an object or as an array
// of its members in declaration order. The readers judge kinds, widths and presence only: ranges,
// the schema version and the number of records are the ring's business.
//
// The stored report is written pretty-printed with two-space indentation: `kind` first in every
// detail, every member written (null for none) except `coverage`, `uiState` and `updateLaunch`,
// which are left out when there is none.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/read.h"
#include "json/value.h"
#include "records/diagnostics.h"

namespace larkwell::diagnostics {

// An enumeration from a parsed tree: its text or a one-member object named by its text whose value
// is null (in the stored report also {}); `CpuArch` reads "x86-64" as "x86_64".
template <class E>
Result<E> enum_from_content(const json::Value& value,
                            json::EnumPayload payload = json::EnumPayload::null_or_empty_object) {
  return larkwell::enum_from_content<E>(value, Texts<E>::texts, payload);
}
template <>
Result<CpuArch> enum_from_content<CpuArch>(const json::Value& value, json::EnumPayload payload);

// ---- The stored report ---------------------------------------------------------------------------

// The bytes of technical-v1.json: exactly one JSON value, only white space around it.
Result<Report> deserialize_diagnostic_report(std::string_view text);
// The value of `records`: an array of records, the first that fails failing the list.
Result<std::vector<Record>> deserialize_diagnostic_record_list(const json::Value& value);
Result<Record> deserialize_diagnostic_record(const json::Value& value);
Result<Coverage> deserialize_diagnostic_coverage(const json::Value& value);
// A detail: an object holding `kind` anywhere among the variant's members, or an array whose
// first element is the `kind`.
Result<Detail> parse_diagnostic_detail_json(const json::Value& value);

// The report as the stored file and the export hold it.
std::string write_diagnostics_report(const Report& report);
// The same records as trees, members in the written order.
json::Value report_value(const Report& report);
json::Value detail_value(const Detail& detail);

// ---- The front end's samples ---------------------------------------------------------------------

// The argument `input` of `larkwell_diagnostics_record_client` (its object members in the sorted
// order the command arguments come in); an enumeration's object form takes null only.
Result<ClientDiagnosticInput> read_client_diagnostic_input(const json::Value& value);
// The same record inside a stored "client" detail.
Result<ClientDiagnosticInput> deserialize_client_diagnostic_input_content(const json::Value& value);

}  // namespace larkwell::diagnostics
