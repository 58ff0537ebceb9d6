#include "selection_worker/capture_thread.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/processes.h"

namespace larkwell::selection {

namespace {

constexpr auto kLate = std::chrono::seconds(2);

std::uint32_t u32_at(const std::uint8_t* block, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | block[offset + static_cast<std::size_t>(i)];
  return v;
}

std::int32_t i32_at(const std::uint8_t* block, std::size_t offset) {
  return static_cast<std::int32_t>(u32_at(block, offset));
}

// UTF-16LE units to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf8_of_units(const std::uint8_t* units, std::size_t count) {
  std::string out;
  out.reserve(count * 3);
  auto unit = [&](std::size_t i) { return static_cast<char32_t>(units[2 * i] | (units[2 * i + 1] << 8)); };
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      put(0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

void send_capture_trace(EventWriter& out, const WorkerShared& shared, TraceCode code, std::uint64_t id,
                        std::string app = {}) {
  TraceInfo info;
  info.code = code;
  info.id = id;
  info.app = std::move(app);
  out.write(Event::diagnostic(shared.epoch, std::move(info)));
}

// Why a capture is dropped: paused first, then late, else stale.
TraceCode drop_code(const WorkerShared& shared, Clock::time_point since) {
  if (shared.paused.load()) return TraceCode::capture_paused;
  if (Clock::now() - since > kLate) return TraceCode::capture_late;
  return TraceCode::capture_stale;
}

template <class F>
bool bind(void* module, const char* name, F& out) {
  void* symbol = ::dlsym(module, name);
  if (!symbol) return false;
  out = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

std::array<std::int32_t, 4> rect_from_pointer(const PointerSample& press, const PointerSample& release) {
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t left = std::min(press.x, release.x);
  const std::int32_t top = std::min(press.y, release.y);
  const std::int32_t right = std::max({press.x, release.x, left == max ? max : left + 1});
  const std::int32_t bottom = std::max({press.y, release.y, top == max ? max : top + 1});
  return {left, top, right, bottom};
}

std::string program_name_of(const PointerSample& sample) {
  auto name = platform::process_image_name(sample.owner_pid);
  return name ? *name : std::string("unknown.exe");
}

Result<ComponentApi> bind_component(int fd) {
  // Through the descriptor whose bytes were checked: the folder entry may have changed since.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return fail(kStatusNativeLoadFailed);
  ComponentApi api;
  std::int32_t (*abi)() = nullptr;
  if (!bind(module, "lab_initialize", api.initialize) || !bind(module, "lab_shutdown", api.shutdown) ||
      !bind(module, "lab_capture_gesture", api.capture_gesture) ||
      !bind(module, "lab_gesture_abi_version", abi) || abi() != 1 ||
      !bind(module, "lab_get_diagnostics", api.get_diagnostics) ||
      !bind(module, "lab_set_generation", api.set_generation)) {
    return fail(kStatusNativeSymbolsMissing);
  }
  return api;  // the module stays loaded for the rest of the process
}

void serve_gesture(WorkerShared& shared, const ComponentApi& api, const Gesture& gesture, EventWriter& out) {
  const PointerSample& press = gesture.press;
  const PointerSample& release = gesture.release;
  const std::uint64_t id = release.gesture_id;
  if (shared.paused.load() || press.window != release.window || press.gesture_id != release.gesture_id ||
      press.gesture_id != shared.gesture_counter.load() || Clock::now() - release.time > kLate) {
    send_capture_trace(out, shared, drop_code(shared, release.time), id);
    return;
  }

  const std::string app = program_name_of(press);
  bool excluded = true;
  if (auto list = shared.excluded_apps.lock()) {
    excluded = std::find((*list)->begin(), (*list)->end(), app) != (*list)->end();
  }
  if (excluded) {
    send_capture_trace(out, shared, TraceCode::excluded, id, app);
    return;
  }

  const Clock::time_point started = Clock::now();
  send_capture_trace(out, shared, TraceCode::capture_started, id, app);
  std::vector<std::uint8_t> block(kResultBlockBytes, 0);
  const std::int32_t result = api.capture_gesture(press.window, id, press.x, press.y, release.x, release.y,
                                                  press.cursor_kind, release.cursor_kind, block.data());
  std::uint8_t diagnostics[kCaptureDiagnosticsBytes] = {};
  (void)api.get_diagnostics(diagnostics);

  TraceInfo info;
  info.code = TraceCode::capture_result;
  info.id = id;
  info.app = app;
  info.elapsed_ms = std::min<std::uint64_t>(elapsed_ms(started, Clock::now()), kMaxElapsedMs);
  info.result = result;
  info.reason = i32_at(diagnostics, 20);
  info.stage = i32_at(diagnostics, 16);
  out.write(Event::diagnostic(shared.epoch, std::move(info)));

  if (shared.stopping.load() || shared.paused.load() || id != shared.gesture_counter.load() ||
      Clock::now() - started > kLate) {
    if (result == 1) send_capture_trace(out, shared, drop_code(shared, started), id);
    return;
  }
  if (result != 1) return;

  const std::uint32_t length = u32_at(block.data(), 32);
  if (length == 0 || length > kMaxCaptureUnits) {
    send_capture_trace(out, shared, drop_code(shared, started), id);
    return;
  }
  std::string text = utf8_of_units(block.data() + 36, length);
  if (trim_white_space(text).empty()) {
    send_capture_trace(out, shared, TraceCode::empty_text, id);
    return;
  }
  Capture capture;
  capture.id = id;
  capture.app = app;
  if (u32_at(block.data(), 12) == 2) {
    capture.rect = {i32_at(block.data(), 16), i32_at(block.data(), 20), i32_at(block.data(), 24),
                    i32_at(block.data(), 28)};
    if (capture.rect[2] <= capture.rect[0] || capture.rect[3] <= capture.rect[1]) {
      send_capture_trace(out, shared, TraceCode::invalid_rect, id);
      return;
    }
    capture.exact = true;
  } else {
    capture.rect = rect_from_pointer(press, release);
  }
  capture.text = std::move(text);
  out.write(Event::selection(shared.epoch, std::move(capture)));
}

void run_capture_thread(const std::shared_ptr<WorkerShared>& shared,
                        const std::shared_ptr<BoundedQueue<Gesture>>& gestures, int component_fd,
                        EventWriter& out) {
  auto api = bind_component(component_fd);
  if (!api) {
    out.status(shared->epoch, api.message());
    return;
  }
  generation_slot().store(api->set_generation);
  generation_slot().load()(shared->gesture_counter.load());
  if (api->initialize() <= 0) {
    out.status(shared->epoch, kStatusNativeInitializeFailed);
    return;
  }
  out.write(Event::simple(EventKind::ready, shared->epoch));
  while (auto gesture = gestures->pop()) {
    if (shared->stopping.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(65));
    serve_gesture(*shared, *api, *gesture, out);
  }
  generation_slot().exchange(nullptr);
  api->shutdown();
}

}  // namespace larkwell::selection
