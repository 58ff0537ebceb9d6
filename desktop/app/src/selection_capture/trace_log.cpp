#include "selection_capture/trace_log.h"

#include <fcntl.h>

#include <chrono>

#include "base/fs.h"
#include "base/private_paths.h"
#include "json/writer.h"

namespace larkwell::selection {

void serialize_selection_trace_entry(const TraceEntry& entry, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("at_ms").value(entry.at_ms);
  write_trace_members(w, entry.info);
  w.end_object();
}

std::string serialize_selection_trace_log(const TraceLog& log) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  w.begin_object();
  w.key("counts").begin_object();
  for (const auto& [code, count] : log.counts) w.key(trace_code_name(code)).value(count);
  w.end_object();
  w.key("recent").begin_array();
  for (const TraceEntry& entry : log.recent) w.value_by(serialize_selection_trace_entry, entry);
  w.end_array();
  w.end_object();
  return out;
}

void record_selection_trace(SelectionState& state, TraceInfo info, std::uint64_t now_ms) {
  auto log = state.trace_log.lock();
  if (!log) return;
  if (trace_info_allowed(info)) {
    ++(*log)->counts[info.code];
    if ((*log)->recent.size() == kTraceRecentLimit) (*log)->recent.pop_front();
    (*log)->recent.push_back({now_ms, std::move(info)});
  }
  // The file follows the log after every call, also when the record was dropped.
  if (!state.trace_file) return;
  const std::string text = serialize_selection_trace_log(**log);
  if (text.size() > kTraceFileLimit) return;
  const std::filesystem::path folder = state.trace_file->parent_path();
  // The log names the programs the user selected text in: the folder is the user's alone.
  if (!make_directories(folder).ok()) return;
  // A new file moved over the old one, so that a reader never sees half a log. Support reads it
  // after the fact, so it is not synced; a failed write waits for the next record.
  const std::filesystem::path temp = temp_sibling(*state.trace_file);
  auto file = open_file(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!file.ok()) return;
  const bool written = write_all(file->get(), text).ok();
  file->reset();
  if (!written || !rename_replacing(temp, *state.trace_file).ok()) (void)remove_file(temp);
}

void record_selection_trace(SelectionState& state, TraceInfo info) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  record_selection_trace(state, std::move(info), ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
}

}  // namespace larkwell::selection
