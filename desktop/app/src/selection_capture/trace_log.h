#pragma once
// The selection trace log: how often each trace code occurred in this run and the last 128
// records, mirrored after every record into selection-v1.json for support. Nothing reads it back.

#include <cstdint>
#include <string>

#include "selection_capture/selection_state.h"

namespace larkwell::selection {

inline constexpr std::size_t kTraceRecentLimit = 128;
inline constexpr std::size_t kTraceFileLimit = 65536;

// Adds the record (when it passes the checks of a worker's diagnostic) and rewrites the file from
// the whole log; every failure inside is ignored. `now_ms`: milliseconds since 1970 (0 before).
void record_selection_trace(SelectionState& state, TraceInfo info, std::uint64_t now_ms);
// The same with the system clock.
void record_selection_trace(SelectionState& state, TraceInfo info);

// {"at_ms":..,"code":..,"id":..,"app":..,"elapsed_ms":..,"result":..,"reason":..,"stage":..}
void serialize_selection_trace_entry(const TraceEntry& entry, std::string& out);
// {"counts":{..},"recent":[..]}
std::string serialize_selection_trace_log(const TraceLog& log);

}  // namespace larkwell::selection
