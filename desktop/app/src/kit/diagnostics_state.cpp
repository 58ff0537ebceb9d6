#include "kit/diagnostics_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>

#include "base/fs.h"
#include "base/private_paths.h"
#include "base/uuid.h"
#include "json/reader.h"
#include "records/diagnostics_json.h"

#ifndef LARKWELL_BUILD_ID
#define LARKWELL_BUILD_ID "00000000000000000000000000000000"
#endif

namespace larkwell {
namespace {

using namespace diagnostics;

constexpr std::string_view kStateBroken = "诊断状态不可用";
constexpr std::string_view kTooLarge = "诊断信息超过大小上限";
constexpr std::string_view kNotWritten = "诊断信息序列化失败";
constexpr std::string_view kNotReadBack = "诊断快照读取失败";
constexpr std::string_view kFolderUnusable = "诊断目录不可用";
constexpr std::string_view kFileNotSaved = "诊断记录保存失败";

std::uint64_t clamp_ms(std::chrono::nanoseconds since) {
  if (since.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(ms), kLargestDiagnosticsTime);
}

bool version_characters(const std::string& text) {
  return !text.empty() && text.size() <= 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Exactly three dot-separated numbers, each fitting 32 bits.
bool three_part_version(const std::string& text) {
  if (!version_characters(text)) return false;
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 10 || std::stoull(part) > 0xFFFFFFFFull) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

bool absent_or_within(const std::optional<double>& value, double low, double high) {
  return !value || (std::isfinite(*value) && *value >= low && *value <= high);
}

bool detail_valid(const EnvironmentDetail& d) {
  const Environment& e = d.environment;
  return version_characters(e.app_version) && (!e.os_version || three_part_version(*e.os_version)) &&
         (!e.webview_version || version_characters(*e.webview_version));
}

bool detail_valid(const ClientDetail& d) {
  const ClientMetrics& m = d.input.metrics;
  return absent_or_within(m.dpr, 0.1, 16) && absent_or_within(m.viewport_scale, 0.1, 16) &&
         absent_or_within(m.viewport_width, 0, 100'000) && absent_or_within(m.viewport_height, 0, 100'000) &&
         absent_or_within(m.font_size, 0, 1'000) && absent_or_within(m.font_weight, 0, 1'000) &&
         absent_or_within(m.line_height, 0, 10'000) && absent_or_within(m.effective_opacity, 0, 1) &&
         absent_or_within(m.configured_panel_opacity, 0, 1);
}

bool detail_valid(const FloatingDetail& d) {
  const FloatingDiagnosticSnapshot& s = d.snapshot;
  return absent_or_within(s.center_x, -250'000, 250'000) && absent_or_within(s.center_y, -250'000, 250'000) &&
         absent_or_within(s.origin_x, -250'000, 250'000) && absent_or_within(s.origin_y, -250'000, 250'000) &&
         absent_or_within(s.scale, 0.1, 16) && absent_or_within(s.width, 0, 100'000) &&
         absent_or_within(s.height, 0, 100'000) && s.style_repairs <= kLargestDiagnosticsTime &&
         s.style_failures <= kLargestDiagnosticsTime;
}

bool detail_valid(const RuntimeDetail&) { return true; }

bool detail_valid(const OperationDetail& d) {
  if ((d.outcome == OperationOutcome::succeeded) != !d.error_code) return false;
  if (d.request_id) {
    auto bytes = parse_uuid(*d.request_id);
    if (!bytes || format_uuid(*bytes) != *d.request_id) return false;
  }
  if (d.duration_ms && *d.duration_ms > kLongestRecordedDurationMs) return false;
  if (d.update_launch &&
      !(d.operation == OperationKind::update_install && d.stage == OperationStage::launch &&
        d.outcome == OperationOutcome::failed && d.error_code == ErrorCode::launch_failed)) {
    return false;
  }
  return true;
}

// Two records stand for the same kind of event.
bool same_merge_key(const Detail& a, const Detail& b) {
  if (a.index() != b.index()) return false;
  if (auto* x = std::get_if<ClientDetail>(&a)) {
    const auto& y = std::get<ClientDetail>(b);
    return x->input.surface == y.input.surface && x->input.reason == y.input.reason;
  }
  if (auto* x = std::get_if<FloatingDetail>(&a)) return x->reason == std::get<FloatingDetail>(b).reason;
  if (auto* x = std::get_if<OperationDetail>(&a)) {
    const auto& y = std::get<OperationDetail>(b);
    return x->operation == y.operation && x->stage == y.stage && x->outcome == y.outcome &&
           x->error_code == y.error_code && x->update_launch == y.update_launch;
  }
  return true;  // environment and runtime: the kind alone
}

// Records of these kinds are appended without looking for an earlier one to merge into.
bool always_appended(const Detail& detail) {
  if (std::holds_alternative<EnvironmentDetail>(detail) || std::holds_alternative<RuntimeDetail>(detail))
    return true;
  if (auto* c = std::get_if<ClientDetail>(&detail)) {
    return c->input.reason == ClientDiagnosticReason::startup ||
           c->input.reason == ClientDiagnosticReason::manual_export;
  }
  if (auto* f = std::get_if<FloatingDetail>(&detail)) return f->reason == FloatingReportReason::export_;
  return std::get<OperationDetail>(detail).outcome == OperationOutcome::succeeded;
}

bool coverage_valid(const Coverage& c) {
  if (c.captured_at_ms > kLargestDiagnosticsTime || c.started_at_ms > kLargestDiagnosticsTime ||
      c.uptime_ms > kLargestDiagnosticsTime) {
    return false;
  }
  if (!c.build_id) return true;
  const std::string& id = *c.build_id;
  return id.size() >= 7 && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char ch) {
           return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
         });
}

// The report written pretty within the size limit, dropping the oldest records of `report` (and
// marking it truncated) until it fits.
Result<std::string> write_within_limit(Report& report) {
  while (true) {
    std::string text;
    try {
      text = write_diagnostics_report(report);
    } catch (...) {
      return fail(std::string(kNotWritten));
    }
    if (text.size() <= kDiagnosticsFileLimit) return text;
    if (report.records.empty()) return fail(std::string(kTooLarge));
    report.records.erase(report.records.begin());
    if (!report.coverage) report.coverage = Coverage{};
    report.coverage->truncated = true;
  }
}

}  // namespace

std::uint64_t diagnostics_now_ms() { return clamp_ms(wall_now().time_since_epoch()); }

bool diagnostic_record_valid(const Record& record) {
  if (record.recorded_at_ms > kLargestDiagnosticsTime) return false;
  return std::visit([](const auto& d) { return detail_valid(d); }, record.detail);
}

DiagnosticsState::DiagnosticsState(WriteScheduler schedule_write)
    : schedule_write_(std::move(schedule_write)),
      started_instant_(monotonic_now()),
      started_at_ms_(diagnostics_now_ms()) {}

void DiagnosticsState::attach_file(std::optional<std::filesystem::path> path) {
  if (auto g = guarded_.lock()) (*g)->file_path = std::move(path);
}

void DiagnosticsState::load(Guarded& g) {
  if (g.loaded) return;
  g.loaded = true;
  if (!g.file_path) return;
  struct stat facts {};
  if (::stat(g.file_path->c_str(), &facts) != 0) return;  // nothing stored: a fresh history
  auto discard = [&g] {
    g.records.clear();
    g.coverage.reset();
    g.schema_version = 1;
    g.history_unknown = true;
  };
  Result<UniqueFd> file = open_file(*g.file_path, O_RDONLY | O_CLOEXEC);
  if (!file.ok() || ::fstat(file->get(), &facts) != 0 ||
      facts.st_size > static_cast<off_t>(kDiagnosticsFileLimit)) {
    return discard();
  }
  // One byte more than the limit tells a file that grew since without reading all of it.
  Result<std::string> bytes = read_up_to(file->get(), kDiagnosticsFileLimit + 1);
  if (!bytes.ok() || bytes->size() > kDiagnosticsFileLimit) return discard();
  Result<Report> stored = deserialize_diagnostic_report(*bytes);
  if (!stored.ok() || stored->schema_version != 1 || stored->records.size() > kDiagnosticsRingCapacity ||
      !std::all_of(stored->records.begin(), stored->records.end(), diagnostic_record_valid) ||
      (stored->coverage && !coverage_valid(*stored->coverage))) {
    return discard();
  }
  g.records.clear();
  for (Record& record : stored->records) g.records.push_back(Entry{std::move(record), std::nullopt});
  g.coverage = stored->coverage;
  g.schema_version = 1;
  g.history_unknown = !stored->coverage;
}

bool DiagnosticsState::add_to_ring(Guarded& g, Entry entry) {
  if (!diagnostic_record_valid(entry.record)) return false;
  const Detail& detail = entry.record.detail;
  const auto* client = std::get_if<ClientDetail>(&detail);
  if (client && client->input.reason == ClientDiagnosticReason::state_change) {
    // Only the latest display state of a surface is worth keeping.
    const std::size_t before = g.records.size();
    std::erase_if(g.records, [&](const Entry& e) { return same_merge_key(e.record.detail, detail); });
    const bool removed = g.records.size() != before;
    g.records.push_back(std::move(entry));
    if (!removed && g.records.size() > kDiagnosticsRingCapacity) g.records.erase(g.records.begin());
    g.schema_version = 1;
    return true;
  }
  bool append = always_appended(detail);
  if (!append) {
    const auto& operation = std::get_if<OperationDetail>(&detail);
    if (operation) {
      // A failure right after a recorded success of the same step is news, however soon.
      for (auto it = g.records.rbegin(); it != g.records.rend(); ++it) {
        const auto* earlier = std::get_if<OperationDetail>(&it->record.detail);
        if (!earlier || earlier->operation != operation->operation || earlier->stage != operation->stage ||
            it->attempt_key != entry.attempt_key) {
          continue;
        }
        append = earlier->outcome == OperationOutcome::succeeded;
        break;
      }
    }
  }
  if (!append) {
    for (auto it = g.records.rbegin(); it != g.records.rend(); ++it) {
      if (!same_merge_key(it->record.detail, detail)) continue;
      const std::uint64_t since = entry.record.recorded_at_ms >= it->record.recorded_at_ms
                                      ? entry.record.recorded_at_ms - it->record.recorded_at_ms
                                      : 0;
      if (it->attempt_key == entry.attempt_key && since < kDiagnosticsMergeWindowMs) return false;
      break;
    }
  }
  g.records.push_back(std::move(entry));
  while (g.records.size() > kDiagnosticsRingCapacity) g.records.erase(g.records.begin());
  g.schema_version = 1;
  return true;
}

void DiagnosticsState::record(Detail detail, std::optional<std::string> attempt_key) {
  try {
    // The write is scheduled once the lock is let go.
    const std::optional<bool> schedule = guarded_.run([&](Guarded& state) {
      load(state);
      if (auto* operation = std::get_if<OperationDetail>(&detail)) {
        FailureKey key{operation->operation, operation->stage, attempt_key};
        if (operation->outcome == OperationOutcome::succeeded) {
          // A success is only worth a record when it closes a failure seen in this process.
          if (state.open_failures.erase(key) == 0) return false;
        } else {
          if (!state.open_failures.contains(key) && state.open_failures.size() >= kDiagnosticsRingCapacity) {
            state.open_failures.erase(state.open_failures.begin());
          }
          state.open_failures[key] = diagnostics_now_ms();
        }
      }
      Entry entry{Record{diagnostics_now_ms(), std::move(detail)}, std::move(attempt_key)};
      if (!add_to_ring(state, std::move(entry)) || state.write_pending || !schedule_write_) return false;
      state.write_pending = true;
      return true;
    });
    if (schedule.value_or(false)) schedule_write_([this] { delayed_write(); });
  } catch (...) {
    // Recording never fails towards its caller.
  }
}

void DiagnosticsState::record_operation(OperationKind operation, OperationStage stage,
                                        std::optional<ErrorCode> error_code,
                                        std::optional<std::string> request_id, std::uint64_t duration_ms,
                                        std::optional<std::string> account) {
  OperationDetail detail;
  detail.operation = operation;
  detail.stage = stage;
  detail.outcome = error_code ? OperationOutcome::failed : OperationOutcome::succeeded;
  detail.error_code = error_code;
  detail.request_id = std::move(request_id);
  detail.duration_ms = std::min(duration_ms, kLongestRecordedDurationMs);
  record(std::move(detail), std::move(account));
}

void DiagnosticsState::record_update_launch_failure(const UpdateLaunchContext& launch,
                                                    std::uint64_t duration_ms) {
  OperationDetail detail;
  detail.operation = OperationKind::update_install;
  detail.stage = OperationStage::launch;
  detail.outcome = OperationOutcome::failed;
  detail.error_code = ErrorCode::launch_failed;
  detail.duration_ms = std::min(duration_ms, kLongestRecordedDurationMs);
  detail.update_launch = launch;
  record(std::move(detail));
}

bool DiagnosticsState::take_floating_turn(FloatingReportReason reason) {
  std::atomic<std::uint64_t>& last = floating_turns_[static_cast<std::size_t>(reason)];
  const std::uint64_t now = diagnostics_now_ms();
  std::uint64_t seen = last.load();
  while (true) {
    if (seen != 0 && (now > seen ? now - seen : 0) < kDiagnosticsMergeWindowMs) return false;
    if (last.compare_exchange_weak(seen, now)) return true;
  }
}

void DiagnosticsState::refresh_coverage(Guarded& g) {
  if (!g.coverage) {
    g.coverage = Coverage{};
    g.coverage->truncated = g.history_unknown ? std::nullopt : std::optional<bool>(false);
  }
  g.coverage->build_id = std::string(LARKWELL_BUILD_ID);
  g.coverage->captured_at_ms = diagnostics_now_ms();
  g.coverage->started_at_ms = started_at_ms_;
  g.coverage->uptime_ms = clamp_ms(monotonic_now() - started_instant_);
}

Status DiagnosticsState::write_file(Guarded& g) {
  refresh_coverage(g);
  Report report;
  report.schema_version = g.schema_version;
  for (const Entry& e : g.records) report.records.push_back(e.record);
  report.coverage = g.coverage;
  Result<std::string> text = write_within_limit(report);
  // What had to go to fit is gone from memory as well.
  const std::size_t dropped = g.records.size() - report.records.size();
  g.records.erase(g.records.begin(), g.records.begin() + static_cast<std::ptrdiff_t>(dropped));
  g.coverage = report.coverage;
  if (!text.ok()) return fail(text.message());
  if (!g.file_path) return {};
  // The folder and the file are the user's alone, like everything under the data folder.
  const std::filesystem::path folder = g.file_path->parent_path();
  if (folder.empty() || !make_directories(folder, 0700)) return fail(std::string(kFolderUnusable));
  // Replaced whole, never rewritten in place: a stop half-way leaves the last report as it was.
  if (!replace_file_durably(*g.file_path, *text, 0600)) return fail(std::string(kFileNotSaved));
  return {};
}

void DiagnosticsState::delayed_write() {
  try {
    auto g = guarded_.lock();
    if (!g) return;  // stays pending: nothing more is written in this process
    (void)write_file(**g);
    (*g)->write_pending = false;
  } catch (...) {
  }
}

void DiagnosticsState::flush() {
  try {
    if (auto g = guarded_.lock()) (void)write_file(**g);
  } catch (...) {
  }
}

Result<std::string> DiagnosticsState::build_export_report() {
  auto g = guarded_.lock();
  if (!g) return fail(std::string(kStateBroken));
  Guarded& state = **g;
  load(state);
  refresh_coverage(state);
  Report copy;
  copy.schema_version = state.schema_version;
  copy.coverage = state.coverage;
  for (const Entry& e : state.records) {
    Record record = e.record;
    if (auto* operation = std::get_if<OperationDetail>(&record.detail)) operation->request_id.reset();
    copy.records.push_back(std::move(record));
  }
  return write_within_limit(copy);
}

Result<json::Value> DiagnosticsState::build_feedback_diagnostics(
    const Environment& environment, const std::optional<FloatingDiagnosticSnapshot>& floating,
    const RuntimeSnapshot& runtime, std::string_view attempt_key) {
  auto g = guarded_.lock();
  if (!g) return fail(std::string(kStateBroken));
  Guarded& state = **g;
  load(state);
  add_to_ring(state, Entry{Record{diagnostics_now_ms(), EnvironmentDetail{environment}}, std::nullopt});
  if (floating) {
    add_to_ring(state,
                Entry{Record{diagnostics_now_ms(), FloatingDetail{FloatingReportReason::export_, *floating}},
                      std::nullopt});
  }
  add_to_ring(state, Entry{Record{diagnostics_now_ms(), RuntimeDetail{runtime}}, std::nullopt});
  refresh_coverage(state);
  Report copy;
  copy.schema_version = state.schema_version;
  copy.coverage = state.coverage;
  for (const Entry& e : state.records) {
    Record record = e.record;
    if (auto* operation = std::get_if<OperationDetail>(&record.detail)) {
      if (e.attempt_key != attempt_key) operation->request_id.reset();
      operation->update_launch.reset();
    }
    copy.records.push_back(std::move(record));
  }
  LARKWELL_TRY(std::string text, write_within_limit(copy));
  Result<json::Value> value = json::parse_strict(text);
  if (!value.ok()) return fail(std::string(kNotReadBack));
  return std::move(value).value();
}

std::optional<Report> DiagnosticsState::report() {
  auto g = guarded_.lock();
  if (!g) return std::nullopt;
  load(**g);
  Report out;
  out.schema_version = (*g)->schema_version;
  out.coverage = (*g)->coverage;
  for (const Entry& e : (*g)->records) out.records.push_back(e.record);
  return out;
}

Environment collect_environment(std::optional<std::string> web_engine_version) {
  Environment environment;
  environment.app_version = std::string(kDiagnosticsAppVersion);
  environment.os = OsKind::linux_os;
  environment.arch = CpuArch::x86_64;
  utsname names{};
  if (uname(&names) == 0) {
    // "6.1.0-18-amd64": the first three numbers.
    std::string release = names.release;
    std::string version;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 3 && i < release.size() && release[i] >= '0' && release[i] <= '9') {
      while (i < release.size() && release[i] >= '0' && release[i] <= '9') version += release[i++];
      ++parts;
      if (parts < 3 && i < release.size() && release[i] == '.')
        version += release[i++];
      else
        break;
    }
    if (parts == 3 && three_part_version(version)) environment.os_version = version;
  }
  if (web_engine_version && version_characters(*web_engine_version))
    environment.webview_version = web_engine_version;
  return environment;
}

}  // namespace larkwell
