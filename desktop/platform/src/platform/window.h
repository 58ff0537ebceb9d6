#pragma once
// A window of the application, found by its label. Every operation may be called from any thread;
// the host runs it on the window thread where its window system requires that.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace larkwell::platform {

// What a window is created with. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // page of the embedded files, e.g. "index.html?window=floating"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  // A transparent window where the desktop does not composite covers, of its shape, only the
  // pixels its page paints (the rest showing what lies below) rather than the whole shape, while it
  // lets clicks through; while it takes them it covers the whole shape.
  bool shape_to_paint = false;
  // A transparent window whose clear parts must let the pointer through also where a window
  // manager frames it is given its shape with a compositor too (where it otherwise stays whole and
  // shows what lies beneath through its clear pixels). A window manager copies the bounding shape
  // to its frame when it takes the window, and the frame otherwise takes every click over it.
  bool cut_when_composited = false;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool file_drop = true;
  bool zoom_hotkeys = false;
  // The label of an existing window this one belongs to: a window manager keeps it in front of
  // that window, in whatever layer that window stands.
  std::optional<std::string> owner;
};

enum class WindowEventKind {
  resized,
  moved,
  focus_changed,
  close_requested,
  destroyed,
  scale_factor_changed,  // the window went to a monitor of another scale
  file_drag,             // files are dragged over the page: `drag_phase`
  file_drop,             // files were dropped on the page: `paths` at `position` of the content area
  page_load_started,     // the page began to load (again)
  visibility_changed,    // the window was shown or hidden: `visible`
  covered_changed,       // the part of a shaped window became wholly covered, or not: `covered`
  showing_changed,       // what a transparent window shows of its page changed: `showing`
};

// What the screen shows of a transparent window's page where it is not opaque.
struct PageShowing {
  // The desktop composites: a pixel shows as opaque as the page paints it. Without, a window cut
  // to its page's paint shows only the pixels it paints at least half opaque.
  bool composited = false;
  // What the page painted over clear pixels and paints no longer goes with the next frame. The
  // web engine's bitmap renderer keeps it: a mark that moves there leaves its whole path.
  bool clears_old_paint = false;

  bool operator==(const PageShowing&) const = default;
};

// A drag that carries files: it comes over the page, moves on it, leaves it, or is dropped (the
// dropped files follow as a file_drop event once they have been read).
enum class DragPhase { enter, over, leave, drop };

// One event of one window, handed to the application's window-event handler on the window thread.
class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}

  WindowEventKind kind() const { return kind_; }
  PhysicalSize size;                        // resized
  PhysicalPosition position;                // moved
  bool focused = false;                     // focus_changed
  bool visible = false;                     // visibility_changed
  bool covered = false;                     // covered_changed
  PageShowing showing;                      // showing_changed
  std::vector<std::string> paths;           // file_drop
  DragPhase drag_phase = DragPhase::enter;  // file_drag

  // Close requested: keep the window; without this the host destroys it after the handler.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

  // A drag that enters: refuse all of it, so the pointer shows no drop and nothing is dropped;
  // without this the drag is taken.
  void refuse_drag() { drag_refused_ = true; }
  bool drag_refused() const { return drag_refused_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
  bool drag_refused_ = false;
};

// What a right click in the page shows of the web engine's own menu: all of it, only the editing
// commands where they make sense (context_menu_filter.h), or nothing.
enum class ContextMenuPolicy { browser, editing, none };

class App;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual App& app() = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status toggle_maximize() = 0;
  // Asks to close: raises close_requested; the window goes only when the handler lets it.
  virtual Status close() = 0;
  // Destroys without asking.
  virtual Status destroy() = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_always_on_top() = 0;
  // Whether clicks pass through the window to what lies below (set_ignore_cursor_events).
  virtual Result<bool> is_ignoring_cursor_events() = 0;

  // The frame's top-left corner, and the client area's (they differ by the decorations).
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::string> title() = 0;

  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_size(PhysicalSize inner) = 0;
  virtual Status set_min_size(std::optional<PhysicalSize> size) = 0;
  virtual Status set_max_size(std::optional<PhysicalSize> size) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  // Whether the window may take the keyboard focus (a click on an unfocusable one leaves the focus
  // where it was).
  virtual Status set_focusable(bool focusable) = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  // What the window covers of the screen where the desktop does not composite: these rectangles
  // of its content area (physical pixels), or all of it (nothing). A composited screen shows the
  // page's own transparency instead, so there the whole window stays.
  virtual Status set_shape(std::optional<std::vector<Rect>> shape) = 0;
  // Rectangles beside that shape (physical pixels of the content area) that a shaped window covers
  // only where its page paints, also while it takes clicks: what a figure draws beyond its body
  // (marks floating off its rim) shows, and its clear pixels never hide what lies below. Where the
  // desktop composites they belong to the shape like the rest.
  virtual Status set_painted_only(std::vector<Rect> rects) = 0;
  // What the screen shows of the page now; showing_changed tells of a change.
  virtual Result<PageShowing> page_showing() = 0;
  // Draws the page's picture afresh from what the page paints now. Where the renderer does not
  // clear old paint (PageShowing::clears_old_paint), what a transparent page painted over its
  // clear pixels stays in its picture, and a soft pixel painted again grows more opaque each time:
  // a page asks once what it draws has changed (a mark it no longer draws, faded shapes). At most
  // once a frame; where the renderer clears old paint it does nothing.
  virtual Status renew_paint() = 0;
  // The whole window's opacity, 0 (invisible) to 1 (opaque); shown where the desktop composites.
  virtual Status set_opacity(double opacity) = 0;
  virtual Status set_title(const std::string& title) = 0;
  virtual Status set_icon(const Image& icon) = 0;
  virtual Status start_dragging() = 0;
  virtual Status set_zoom(double factor) = 0;
  virtual Status set_context_menu_policy(ContextMenuPolicy policy) = 0;
};

}  // namespace larkwell::platform
