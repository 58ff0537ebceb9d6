#pragma once
// The selection worker's line protocol: `Event` lines on the worker's standard output, `Control`
// lines on its standard input (records/worker_control_json.h), one compact JSON object a line, at
// most 0x40000 bytes a line with its line feed. The trace codes and the status codes that both
// processes must share stand here too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/writer.h"

namespace larkwell::selection {

inline constexpr std::size_t kMaxLineBytes = 0x40000;   // the line feed included
inline constexpr std::size_t kMaxCaptureUnits = 16384;  // UTF-16 code units of a captured text
inline constexpr std::size_t kMaxAppBytes = 120;
inline constexpr std::size_t kMaxStatusCodeBytes = 64;
inline constexpr std::uint64_t kMaxElapsedMs = 600000;

// In declaration order; written and read by name.
enum class TraceCode : std::uint8_t {
  status,
  starting,
  ready,
  pointer,
  owned_hit,
  hook_installed,
  paused,
  resumed,
  gesture_queued,
  queue_busy,
  capture_started,
  capture_result,
  capture_paused,
  capture_stale,
  capture_late,
  excluded,
  empty_text,
  invalid_rect,
  host_busy,
  host_stale,
  host_mode,
  host_excluded,
  view_snapshot,
  view_measured,
  state_emitted,
  state_emit_failed,
  state_snapshot_failed,
  window_attempt,
  window_shown,
  window_failed,
  protocol_rejected,
  stopped,
};
inline constexpr std::size_t kTraceCodeCount = 32;
std::string_view trace_code_name(TraceCode code);
std::optional<TraceCode> parse_trace_code(std::string_view name);

// One trace record; members a sender does not fill stay 0 or empty.
struct TraceInfo {
  TraceCode code = TraceCode::status;
  std::uint64_t id = 0;
  std::string app;
  std::uint64_t elapsed_ms = 0;
  std::int32_t result = 0;
  std::int32_t reason = 0;
  std::int32_t stage = 0;

  bool operator==(const TraceInfo&) const = default;
};

struct Capture {
  std::uint64_t id = 0;
  std::string text;
  std::string app;
  std::array<std::int32_t, 4> rect{};  // left, top, right, bottom in screen pixels
  bool exact = false;

  bool operator==(const Capture&) const = default;
};

enum class EventKind : std::uint8_t { diagnostic, ready, pointer, selection, status, stopped };
std::string_view event_kind_name(EventKind kind);

// One worker event. `info` belongs to diagnostic, `id` to pointer, `capture` to selection and
// `code` to status; the other variants leave them alone.
struct Event {
  EventKind kind = EventKind::ready;
  std::uint32_t version = 1;
  std::uint64_t epoch = 0;
  TraceInfo info;
  std::uint64_t id = 0;
  Capture capture;
  std::string code;

  bool operator==(const Event&) const = default;

  static Event diagnostic(std::uint64_t epoch, TraceInfo info);
  static Event simple(EventKind kind, std::uint64_t epoch);
  static Event pointer(std::uint64_t epoch, std::uint64_t id);
  static Event selection(std::uint64_t epoch, Capture capture);
  static Event status(std::uint64_t epoch, std::string code);
};

// Compact JSON, `kind` first, then `version`, `epoch` and the variant's member; no line feed.
std::string encode_event(const Event& event);
// The members of a trace record, `code` to `stage`, into the object being written.
void write_trace_members(json::Writer& out, const TraceInfo& info);
// {"id","text","app","rect","exact"}
void write_capture(json::Writer& out, const Capture& capture);
// One line's text (its line feed may stay): one JSON object, `kind` anywhere in it, members the
// variant does not list skipped, listed ones required once each.
Result<Event> decode_event(std::string_view line);

// A trace record within the protocol's limits: `app` at most 120 bytes without control characters,
// quotation marks, solidus, colon or reverse solidus, and `elapsed_ms` at most 600,000.
bool trace_info_allowed(const TraceInfo& info);

// Whether the application may act on `event` from the worker of `generation`.
bool validate_worker_event(const Event& event, std::uint64_t generation);

// The status codes that a worker sends when it cannot go on, with the number under which the
// application logs each and the text it shows; a code outside the list gets 0 and the general text.
inline constexpr const char* kStatusListenerConflict = "listener_conflict";
inline constexpr const char* kStatusHookFailed = "hook_failed";
inline constexpr const char* kStatusNativeLoadFailed = "native_load_failed";
inline constexpr const char* kStatusNativeSymbolsMissing = "native_symbols_missing";
inline constexpr const char* kStatusNativeInitializeFailed = "native_initialize_failed";
inline constexpr const char* kStatusDpiInitializeFailed = "dpi_initialize_failed";
std::int32_t status_code_reason(std::string_view code);
std::string_view status_code_text(std::string_view code);

// Reads lines of the protocol from a pipe through an 8 KiB buffer. With a `stop_fd`, that
// descriptor becoming readable (or hung up) counts as the end of the stream.
class LineReader {
 public:
  explicit LineReader(int fd, int stop_fd = -1) : fd_(fd), stop_fd_(stop_fd) {}

  // The next line with its line feed; nothing at the end of the stream; or one of "取词通信已断开",
  // "取词消息不完整", "取词消息超过限制", "取词消息编码无效". After a failure the caller reads no more.
  Result<std::optional<std::string>> next_line();

 private:
  // Refills the buffer: the number of bytes now held (0 at the end of the stream).
  Result<std::size_t> fill();

  int fd_;
  int stop_fd_;
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace larkwell::selection
