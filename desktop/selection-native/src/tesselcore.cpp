#include "tesselcore.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// ---- process-wide: the newest announced generation

std::atomic<std::uint64_t> current_generation{0};
std::atomic<bool> generation_announced{false};

// ---- little-endian blocks

void put_u32(std::uint8_t* block, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    block[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_i32(std::uint8_t* block, std::size_t offset, std::int32_t v) {
  put_u32(block, offset, static_cast<std::uint32_t>(v));
}
void put_u64(std::uint8_t* block, std::size_t offset, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    block[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* block, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | block[offset + static_cast<std::size_t>(i)];
  return v;
}

constexpr std::size_t kResultBytes = 32808;
constexpr std::size_t kMaxUnits = 16384;

enum Stage : std::uint32_t {
  stage_initialised = 1,
  stage_begun,
  stage_target,
  stage_focus,
  stage_pipeline,
  stage_finished,
  stage_shut_down
};
enum StatusCode : std::uint32_t {
  status_ready = 1,
  status_not_initialised,
  status_no_block,
  status_target_gone,
  status_stale,
  status_focus_elsewhere,
  status_refused,
  status_no_text,
  status_text_no_rect,
  status_text_rect,
  status_init_failed = 12,
  status_shut_down,
};
// The codes name Windows' methods; the X11 PRIMARY selection takes 2, the place of the method that
// reads the selection without copying, so that the application's handling of each code holds.
enum Method : std::uint32_t { method_accessibility = 1, method_primary = 2, method_clipboard = 99 };

// The four diagnostics blocks of one thread (sizes 64, 88, 144, 200), with their common header.
struct Diagnostics {
  std::uint8_t capture[64];
  std::uint8_t accessibility[88];
  std::uint8_t search[144];
  std::uint8_t ownership[200];
  bool set_up = false;
  bool search_set_up = false;
};

void header(std::uint8_t* block, std::size_t size, std::uint64_t generation) {
  std::memset(block, 0, size);
  put_u64(block, 0, generation);
  put_u32(block, 8, 1);
  put_u32(block, 12, static_cast<std::uint32_t>(size));
}

struct Engine {
  Display* display = nullptr;
  Window own = 0;  // receives the selection's conversions
  Atom utf8_string = 0, incr = 0, property = 0, net_active_window = 0, wm_state = 0, net_wm_pid = 0;
  bool has_xres = false;
};

struct Capture {
  Window target = 0;
  std::uint64_t generation = 0;
  bool pointer_mode = false;
  std::int32_t press_x = 0, press_y = 0, release_x = 0, release_y = 0;
  std::uint32_t press_cursor = 0, release_cursor = 0;
  std::uint32_t abandon = 0;  // sticky: once a checkpoint failed, each later one fails alike
};

thread_local Diagnostics diag;
thread_local Engine* engine = nullptr;
thread_local Capture capture;

void reset_diagnostics(std::uint64_t generation) {
  header(diag.capture, sizeof diag.capture, generation);
  header(diag.accessibility, sizeof diag.accessibility, generation);
  header(diag.search, sizeof diag.search, generation);
  header(diag.ownership, sizeof diag.ownership, generation);
  diag.set_up = diag.search_set_up = true;
  capture.abandon = 0;
}

void set_stage(Stage stage) { put_u32(diag.capture, 16, stage); }

// Ends an export with its status and result; the capture's target is forgotten.
std::int32_t finish(StatusCode status, std::int32_t result) {
  put_u32(diag.capture, 20, status);
  put_i32(diag.capture, 24, result);
  capture.target = 0;
  return result;
}

void enter_step(std::uint32_t step) {
  put_u32(diag.capture, 48, step);
  if (step >= 1 && step <= 5) {
    put_u32(diag.capture, 52, step);
    put_u32(diag.capture, 56, get_u32(diag.capture, 56) | (1u << step));
  }
}

// ---- X11 helpers

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool is_window(Window window) {
  if (window == 0) return false;
  XWindowAttributes attributes;
  return XGetWindowAttributes(engine->display, window, &attributes) != 0;
}

// The window's ancestor right below the root (a window manager's frame, or the window itself).
Window top_of(Window window) {
  Display* d = engine->display;
  const Window root = DefaultRootWindow(d);
  for (int depth = 0; window != 0 && window != root && depth < 64; ++depth) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &r, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return 0;
}

std::optional<unsigned long> cardinal_property(Window window, Atom name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(engine->display, window, name, 0, 1, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      actual == type && format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

// The process behind a window: the server's record of the client's connection, else what the
// client says of itself.
pid_t pid_of(Window window) {
  if (window == 0) return 0;
  if (engine->has_xres) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    pid_t pid = 0;
    if (XResQueryClientIds(engine->display, 1, &spec, &count, &ids) == Success) {
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
      XResClientIdsDestroy(count, ids);
    }
    if (pid > 0) return pid;
  }
  auto pid = cardinal_property(window, engine->net_wm_pid, XA_CARDINAL);
  return pid ? static_cast<pid_t>(*pid) : 0;
}

// The top-level window in front: the window manager's active window, else the window with the
// input focus, else (focus following the pointer, or on the root) the one under the pointer.
Window foreground_top() {
  Display* d = engine->display;
  const Window root = DefaultRootWindow(d);
  if (auto active = cardinal_property(root, engine->net_active_window, XA_WINDOW); active && *active != 0) {
    return top_of(static_cast<Window>(*active));
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // The root as the focus (where X leaves it when a focused window goes, with no window manager
  // to give it on) sends the keys to the window under the pointer, as PointerRoot does.
  if (focus == PointerRoot || focus == root) {
    Window r = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
    return child;
  }
  if (focus == None) return 0;
  return top_of(focus);
}

bool superseded() {
  return generation_announced.load(std::memory_order_acquire) &&
         current_generation.load(std::memory_order_acquire) != capture.generation;
}

// 0 when the capture may go on, else the status that abandons it.
std::uint32_t checkpoint() {
  if (superseded()) return capture.abandon = status_stale;
  const Window front = foreground_top();
  put_u32(diag.capture, 40, static_cast<std::uint32_t>(pid_of(front)));
  if (capture.abandon) return capture.abandon;
  if (!is_window(capture.target)) return capture.abandon = status_target_gone;
  put_u32(diag.capture, 36, static_cast<std::uint32_t>(pid_of(capture.target)));
  if (front == 0 || front != top_of(capture.target)) return capture.abandon = status_stale;
  return 0;
}

// Waits for an event of `type` on our own window, in slices of at most 5 ms, at most `limit`;
// gives up when the capture is superseded.
bool wait_for(int type, XEvent& event, std::chrono::milliseconds limit) {
  Display* d = engine->display;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (XCheckTypedWindowEvent(d, engine->own, type, &event)) return true;
    if (superseded()) return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 5)));
    XFlush(d);
  }
}

constexpr std::size_t kMaxSelectionBytes = 1u << 20;

// Reads our property and deletes it: its bytes, and its type.
bool take_property(std::string& bytes, Atom& type) {
  Display* d = engine->display;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, engine->own, engine->property, 0, kMaxSelectionBytes / 4, True, AnyPropertyType,
                         &type, &format, &count, &after, &data) != Success) {
    return false;
  }
  if (data && format == 8) bytes.append(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return true;
}

// The PRIMARY selection converted to `target`; nothing when its owner refuses (`refused` then set)
// or does not answer.
std::optional<std::string> convert_primary(Atom target, bool& refused) {
  Display* d = engine->display;
  refused = false;
  XDeleteProperty(d, engine->own, engine->property);
  XConvertSelection(d, XA_PRIMARY, target, engine->property, engine->own, CurrentTime);
  XFlush(d);
  XEvent event;
  if (!wait_for(SelectionNotify, event, std::chrono::milliseconds(1000))) return std::nullopt;
  if (event.xselection.property == None) {
    refused = true;
    return std::nullopt;
  }
  std::string bytes;
  Atom type = 0;
  if (!take_property(bytes, type)) return std::nullopt;
  if (type != engine->incr) return bytes;
  // A large selection comes in pieces, each announced by a new value of the property.
  bytes.clear();
  for (;;) {
    if (!wait_for(PropertyNotify, event, std::chrono::milliseconds(1000))) return std::nullopt;
    if (event.xproperty.atom != engine->property || event.xproperty.state != PropertyNewValue) continue;
    std::string piece;
    if (!take_property(piece, type)) return std::nullopt;
    if (piece.empty()) return bytes;
    if (bytes.size() < kMaxSelectionBytes) bytes += piece;
  }
}

std::u16string utf16_of_utf8(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t c = 0xFFFD;
    std::size_t n = 1;
    auto cont = [&](std::size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (b0 < 0x80) {
      c = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
      c = ((b0 & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
      c = ((b0 & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
      n = 3;
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
      c = ((b0 & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3F);
      n = 4;
      if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
    }
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::u16string utf16_of_latin1(std::string_view s) {
  std::u16string out;
  for (unsigned char c : s) out += static_cast<char16_t>(c);
  return out;
}

// The selected text when the PRIMARY selection belongs to the target's own process: a program
// claims it when its user selects text, and gives it up when the selection is cleared.
std::optional<std::u16string> primary_selection_of_target() {
  Display* d = engine->display;
  const Window owner = XGetSelectionOwner(d, XA_PRIMARY);
  if (owner == None) return std::nullopt;
  const pid_t owner_pid = pid_of(owner);
  const pid_t target_pid = pid_of(capture.target);
  if (owner_pid <= 0 || owner_pid != target_pid) return std::nullopt;
  bool refused = false;
  if (auto utf8 = convert_primary(engine->utf8_string, refused)) return utf16_of_utf8(*utf8);
  // Only an owner that refused UTF-8 is asked for Latin-1: one that did not answer has had its time.
  if (!refused || superseded()) return std::nullopt;
  if (auto latin1 = convert_primary(XA_STRING, refused)) return utf16_of_latin1(*latin1);
  return std::nullopt;
}

std::int32_t run_capture(std::uint8_t* block) {
  reset_diagnostics(capture.generation);
  set_stage(stage_begun);
  if (!block) return finish(status_no_block, -1);
  std::memset(block, 0, kResultBytes);
  put_u64(block, 0, capture.generation);
  if (!engine) return finish(status_not_initialised, -1);

  if (std::uint32_t status = checkpoint()) return finish(static_cast<StatusCode>(status), -2);
  set_stage(stage_target);
  // The focused element and its password state come from accessibility, which this component
  // does not read: a password field never owns the PRIMARY selection, so nothing is read from one.
  set_stage(stage_focus);
  if (std::uint32_t status = checkpoint()) return finish(static_cast<StatusCode>(status), -2);
  set_stage(stage_pipeline);

  enter_step(1);
  std::optional<std::u16string> text;
  enter_step(3);
  text = primary_selection_of_target();
  // The clipboard copy (step 4) is not used here: the PRIMARY selection makes it unneeded.

  if (std::uint32_t status = checkpoint()) return finish(static_cast<StatusCode>(status), -2);
  enter_step(6);
  set_stage(stage_finished);
  if (!text || text->empty()) return finish(status_no_text, 0);

  std::size_t n = std::min(text->size(), kMaxUnits);
  if (n > 0 && (*text)[n - 1] >= 0xD800 && (*text)[n - 1] <= 0xDBFF) --n;
  put_u32(block, 8, method_primary);
  put_u32(block, 32, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    block[36 + 2 * i] = static_cast<std::uint8_t>((*text)[i]);
    block[37 + 2 * i] = static_cast<std::uint8_t>((*text)[i] >> 8);
  }
  put_u32(diag.capture, 28, method_primary);
  put_u32(diag.capture, 32, 0);
  return finish(status_text_no_rect, 1);
}

void ensure_set_up() {
  if (!diag.set_up) reset_diagnostics(0);
}

}  // namespace

std::int32_t lab_gesture_abi_version() { return 1; }

std::int32_t lab_initialize() {
  reset_diagnostics(0);
  set_stage(stage_initialised);
  if (engine) return finish(status_ready, 1);
  XSetErrorHandler(ignore_x_error);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    put_i32(diag.capture, 60, -1);
    return finish(status_init_failed, -1);
  }
  auto* e = new Engine;
  e->display = d;
  const Window root = DefaultRootWindow(d);
  e->own = XCreateWindow(d, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
  XSelectInput(d, e->own, PropertyChangeMask);
  e->utf8_string = XInternAtom(d, "UTF8_STRING", False);
  e->incr = XInternAtom(d, "INCR", False);
  e->property = XInternAtom(d, "LARKWELL_SELECTION", False);
  e->net_active_window = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e->wm_state = XInternAtom(d, "WM_STATE", False);
  e->net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  int base = 0, error = 0;
  e->has_xres = XResQueryExtension(d, &base, &error);
  engine = e;
  return finish(status_ready, 1);
}

void lab_set_generation(std::uint64_t generation) {
  std::uint64_t seen = current_generation.load(std::memory_order_acquire);
  while (generation > seen && !current_generation.compare_exchange_weak(
                                  seen, generation, std::memory_order_acq_rel, std::memory_order_acquire)) {
  }
  generation_announced.store(true, std::memory_order_release);
}

std::int32_t lab_capture(lab_window target, std::uint64_t generation, std::uint8_t* block) {
  capture = Capture{};
  capture.target = static_cast<Window>(target);
  capture.generation = generation;
  return run_capture(block);
}

std::int32_t lab_capture_at(lab_window target, std::uint64_t generation, std::int32_t press_x,
                            std::int32_t press_y, std::int32_t release_x, std::int32_t release_y,
                            std::uint8_t* block) {
  return lab_capture_gesture(target, generation, press_x, press_y, release_x, release_y, 0, 0, block);
}

std::int32_t lab_capture_gesture(lab_window target, std::uint64_t generation, std::int32_t press_x,
                                 std::int32_t press_y, std::int32_t release_x, std::int32_t release_y,
                                 std::uint32_t press_cursor, std::uint32_t release_cursor,
                                 std::uint8_t* block) {
  capture = Capture{static_cast<Window>(target),
                    generation,
                    true,
                    press_x,
                    press_y,
                    release_x,
                    release_y,
                    press_cursor,
                    release_cursor,
                    0};
  return run_capture(block);
}

std::int32_t lab_get_diagnostics(std::uint8_t* out64) {
  if (!out64) return -1;
  ensure_set_up();
  std::memcpy(out64, diag.capture, sizeof diag.capture);
  return 1;
}

std::int32_t lab_get_uia_diagnostics(std::uint8_t* out88) {
  if (!out88) return -1;
  ensure_set_up();
  std::memcpy(out88, diag.accessibility, sizeof diag.accessibility);
  // The summary of the rectangle outcome: no text pattern was ever asked for here.
  put_u32(out88, 64, 0);
  return 1;
}

std::int32_t lab_get_search_diagnostics(std::uint8_t* out144) {
  if (!out144) return -1;
  if (!diag.search_set_up) {
    header(diag.search, sizeof diag.search, 0);
    diag.search_set_up = true;
  }
  std::memcpy(out144, diag.search, sizeof diag.search);
  return 1;
}

std::int32_t lab_get_ownership_diagnostics(std::uint8_t* out200) {
  if (!out200) return -1;
  if (!diag.set_up) {
    std::memset(out200, 0, 200);
    put_u32(out200, 8, 1);
    put_u32(out200, 12, 200);
    return 1;
  }
  std::memcpy(out200, diag.ownership, sizeof diag.ownership);
  return 1;
}

void lab_shutdown() {
  ensure_set_up();
  capture.target = 0;
  if (engine) {
    if (engine->own) XDestroyWindow(engine->display, engine->own);
    XCloseDisplay(engine->display);
    delete engine;
    engine = nullptr;
  }
  set_stage(stage_shut_down);
  finish(status_shut_down, 0);
}
