#include "selection_worker/protocol.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/reader.h"

namespace larkwell::selection {

namespace {

constexpr std::string_view trace_names[kTraceCodeCount] = {
    "status",
    "starting",
    "ready",
    "pointer",
    "owned_hit",
    "hook_installed",
    "paused",
    "resumed",
    "gesture_queued",
    "queue_busy",
    "capture_started",
    "capture_result",
    "capture_paused",
    "capture_stale",
    "capture_late",
    "excluded",
    "empty_text",
    "invalid_rect",
    "host_busy",
    "host_stale",
    "host_mode",
    "host_excluded",
    "view_snapshot",
    "view_measured",
    "state_emitted",
    "state_emit_failed",
    "state_snapshot_failed",
    "window_attempt",
    "window_shown",
    "window_failed",
    "protocol_rejected",
    "stopped",
};

constexpr std::string_view kind_names[] = {"diagnostic", "ready",  "pointer",
                                           "selection",  "status", "stopped"};

struct StatusEntry {
  std::string_view code;
  std::int32_t reason;
  std::string_view text;
};
constexpr std::string_view kGeneralStatusText = "划词组件未能启动，可关闭后重新开启";
constexpr StatusEntry status_entries[] = {
    {kStatusListenerConflict, 1, "另一个划词测试版正在监听，请先退出旧测试版"},
    {kStatusHookFailed, 2, "系统未能开启划词监听"},
    {kStatusNativeLoadFailed, 3, kGeneralStatusText},
    {kStatusNativeSymbolsMissing, 4, kGeneralStatusText},
    {kStatusNativeInitializeFailed, 5, kGeneralStatusText},
    {kStatusDpiInitializeFailed, 6, "系统未能初始化划词屏幕坐标"},
};

// ---- reading

using json::Member;
using json::RecordShape;
using json::Value;

Status read_code(const Value& v, TraceInfo& info) {
  LARKWELL_TRY(std::string name, json::read_string(v));
  auto code = parse_trace_code(name);
  if (!code) return fail("unknown trace code `" + name + "`");
  info.code = *code;
  return {};
}

const Member<TraceInfo> trace_members[] = {
    {"code", json::required, read_code},
    {"id", json::required, [](const Value& v, TraceInfo& t) { return json::read_into(v, t.id); }},
    {"app", json::required, [](const Value& v, TraceInfo& t) { return json::read_into(v, t.app); }},
    {"elapsed_ms", json::required,
     [](const Value& v, TraceInfo& t) { return json::read_into(v, t.elapsed_ms); }},
    {"result", json::required, [](const Value& v, TraceInfo& t) { return json::read_into(v, t.result); }},
    {"reason", json::required, [](const Value& v, TraceInfo& t) { return json::read_into(v, t.reason); }},
    {"stage", json::required, [](const Value& v, TraceInfo& t) { return json::read_into(v, t.stage); }},
};
const RecordShape<TraceInfo> trace_shape{"TraceInfo", json::UnknownMembers::skip, trace_members};

Status read_rect(const Value& v, Capture& c) {
  if (!v.is_array() || v.size() != 4) return fail("rect must be an array of four integers");
  for (std::size_t i = 0; i < 4; ++i) LARKWELL_TRY_STATUS(json::read_into(v[i], c.rect[i]));
  return {};
}

const Member<Capture> capture_members[] = {
    {"id", json::required, [](const Value& v, Capture& c) { return json::read_into(v, c.id); }},
    {"text", json::required, [](const Value& v, Capture& c) { return json::read_into(v, c.text); }},
    {"app", json::required, [](const Value& v, Capture& c) { return json::read_into(v, c.app); }},
    {"rect", json::required, read_rect},
    {"exact", json::required, [](const Value& v, Capture& c) { return json::read_into(v, c.exact); }},
};
const RecordShape<Capture> capture_shape{"Capture", json::UnknownMembers::skip, capture_members};

// Objects only: the records of this protocol have no array form.
template <class R>
Status read_object_into(const Value& v, const RecordShape<R>& shape, R& out) {
  if (!v.is_object()) return fail(std::string(shape.name) + " must be an object");
  return json::read_record_into(v, shape, out);
}

Status read_version(const Value& v, Event& e) { return json::read_into(v, e.version); }
Status read_epoch(const Value& v, Event& e) { return json::read_into(v, e.epoch); }

const Member<Event> diagnostic_members[] = {
    {"version", json::required, read_version},
    {"epoch", json::required, read_epoch},
    {"info", json::required,
     [](const Value& v, Event& e) { return read_object_into(v, trace_shape, e.info); }},
};
const Member<Event> plain_members[] = {
    {"version", json::required, read_version},
    {"epoch", json::required, read_epoch},
};
const Member<Event> pointer_members[] = {
    {"version", json::required, read_version},
    {"epoch", json::required, read_epoch},
    {"id", json::required, [](const Value& v, Event& e) { return json::read_into(v, e.id); }},
};
const Member<Event> selection_members[] = {
    {"version", json::required, read_version},
    {"epoch", json::required, read_epoch},
    {"capture", json::required,
     [](const Value& v, Event& e) { return read_object_into(v, capture_shape, e.capture); }},
};
const Member<Event> status_members[] = {
    {"version", json::required, read_version},
    {"epoch", json::required, read_epoch},
    {"code", json::required, [](const Value& v, Event& e) { return json::read_into(v, e.code); }},
};

const RecordShape<Event> event_shapes[] = {
    {"Diagnostic", json::UnknownMembers::skip, diagnostic_members},
    {"Ready", json::UnknownMembers::skip, plain_members},
    {"Pointer", json::UnknownMembers::skip, pointer_members},
    {"Selection", json::UnknownMembers::skip, selection_members},
    {"Status", json::UnknownMembers::skip, status_members},
    {"Stopped", json::UnknownMembers::skip, plain_members},
};

bool app_text_allowed(std::string_view app) {
  if (app.size() > kMaxAppBytes) return false;
  for (std::size_t i = 0; i < app.size();) {
    const auto b = static_cast<unsigned char>(app[i]);
    if (b < 0x20 || b == 0x7F || b == '"' || b == '/' || b == ':' || b == '\\') return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < app.size() && static_cast<unsigned char>(app[i + 1]) <= 0x9F) return false;
    ++i;
  }
  return true;
}

}  // namespace

std::string_view trace_code_name(TraceCode code) { return trace_names[static_cast<std::size_t>(code)]; }

std::optional<TraceCode> parse_trace_code(std::string_view name) {
  for (std::size_t i = 0; i < kTraceCodeCount; ++i) {
    if (trace_names[i] == name) return static_cast<TraceCode>(i);
  }
  return std::nullopt;
}

std::string_view event_kind_name(EventKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

Event Event::diagnostic(std::uint64_t epoch, TraceInfo info) {
  Event e = simple(EventKind::diagnostic, epoch);
  e.info = std::move(info);
  return e;
}

Event Event::simple(EventKind kind, std::uint64_t epoch) {
  Event e;
  e.kind = kind;
  e.epoch = epoch;
  return e;
}

Event Event::pointer(std::uint64_t epoch, std::uint64_t id) {
  Event e = simple(EventKind::pointer, epoch);
  e.id = id;
  return e;
}

Event Event::selection(std::uint64_t epoch, Capture capture) {
  Event e = simple(EventKind::selection, epoch);
  e.capture = std::move(capture);
  return e;
}

Event Event::status(std::uint64_t epoch, std::string code) {
  Event e = simple(EventKind::status, epoch);
  e.code = std::move(code);
  return e;
}

void write_trace_members(json::Writer& out, const TraceInfo& info) {
  out.key("code").value(trace_code_name(info.code));
  out.key("id").value(info.id);
  out.key("app").value(info.app);
  out.key("elapsed_ms").value(info.elapsed_ms);
  out.key("result").value(info.result);
  out.key("reason").value(info.reason);
  out.key("stage").value(info.stage);
}

void write_capture(json::Writer& out, const Capture& capture) {
  out.begin_object();
  out.key("id").value(capture.id);
  out.key("text").value(capture.text);
  out.key("app").value(capture.app);
  out.key("rect").begin_array();
  for (std::int32_t edge : capture.rect) out.value(edge);
  out.end_array();
  out.key("exact").value(capture.exact);
  out.end_object();
}

std::string encode_event(const Event& event) {
  std::string out;
  out.reserve(128);
  json::Writer w(out);
  w.begin_object();
  w.key("kind").value(event_kind_name(event.kind));
  w.key("version").value(event.version);
  w.key("epoch").value(event.epoch);
  switch (event.kind) {
    case EventKind::diagnostic:
      w.key("info").begin_object();
      write_trace_members(w, event.info);
      w.end_object();
      break;
    case EventKind::pointer:
      w.key("id").value(event.id);
      break;
    case EventKind::selection:
      w.key("capture");
      write_capture(w, event.capture);
      break;
    case EventKind::status:
      w.key("code").value(event.code);
      break;
    case EventKind::ready:
    case EventKind::stopped:
      break;
  }
  w.end_object();
  return out;
}

Result<Event> decode_event(std::string_view line) {
  // Repeats are judged per record below: a listed member given twice fails, others are skipped.
  LARKWELL_TRY(Value tree, json::parse_strict(line, json::RepeatedMembers::keep_all));
  if (!tree.is_object()) return fail("an event must be an object");
  std::optional<std::size_t> kind;
  for (const auto& member : tree.items()) {
    if (member.key() != "kind") continue;
    if (kind) return fail("duplicate field `kind`");
    LARKWELL_TRY(std::string name, json::read_string(member.value()));
    for (std::size_t i = 0; i < std::size(kind_names); ++i) {
      if (kind_names[i] == name) kind = i;
    }
    if (!kind) return fail("unknown event kind `" + name + "`");
  }
  if (!kind) return fail("missing field `kind`");
  Event event;
  event.kind = static_cast<EventKind>(*kind);
  event.version = 0;
  return json::read_record(tree, event_shapes[*kind], std::move(event));
}

bool trace_info_allowed(const TraceInfo& info) {
  return app_text_allowed(info.app) && info.elapsed_ms <= kMaxElapsedMs;
}

bool validate_worker_event(const Event& event, std::uint64_t generation) {
  if (event.version != 1 || event.epoch != generation) return false;
  switch (event.kind) {
    case EventKind::diagnostic:
      return trace_info_allowed(event.info);
    case EventKind::selection: {
      const Capture& c = event.capture;
      if (trim_white_space(c.text).empty()) return false;
      if (utf16_length(c.text) > kMaxCaptureUnits) return false;
      if (c.app.size() > kMaxAppBytes) return false;
      return c.rect[2] > c.rect[0] && c.rect[3] > c.rect[1];
    }
    case EventKind::status:
      return event.code.size() <= kMaxStatusCodeBytes;
    case EventKind::ready:
    case EventKind::pointer:
    case EventKind::stopped:
      return true;
  }
  return false;
}

std::int32_t status_code_reason(std::string_view code) {
  for (const auto& entry : status_entries) {
    if (entry.code == code) return entry.reason;
  }
  return 0;
}

std::string_view status_code_text(std::string_view code) {
  for (const auto& entry : status_entries) {
    if (entry.code == code) return entry.text;
  }
  return kGeneralStatusText;
}

// ---- lines

Result<std::size_t> LineReader::fill() {
  if (begin_ < end_) return end_ - begin_;
  begin_ = end_ = 0;
  for (;;) {
    if (stop_fd_ >= 0) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return fail("取词通信已断开");
      }
      // The stop descriptor ends the stream only when no byte waits: what was sent still counts.
      if (fds[1].revents != 0 && (fds[0].revents & POLLIN) == 0) return std::size_t{0};
      if (fds[0].revents == 0) continue;
    }
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("取词通信已断开");
    }
    end_ = static_cast<std::size_t>(n);
    return end_;
  }
}

Result<std::optional<std::string>> LineReader::next_line() {
  std::string line;
  for (;;) {
    LARKWELL_TRY(std::size_t available, fill());
    if (available == 0) {
      if (line.empty()) return std::optional<std::string>();
      return fail("取词消息不完整");
    }
    const char* start = buffer_.data() + begin_;
    const void* feed = std::memchr(start, '\n', available);
    const std::size_t piece =
        feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1 : available;
    // The limit holds as the bytes arrive, before they are copied.
    if (line.size() + piece > kMaxLineBytes) return fail("取词消息超过限制");
    line.append(start, piece);
    begin_ += piece;
    if (feed) break;
  }
  if (!is_valid_utf8(line)) return fail("取词消息编码无效");
  return std::optional<std::string>(std::move(line));
}

}  // namespace larkwell::selection
