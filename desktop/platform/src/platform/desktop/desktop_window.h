#pragma once
// A window of the desktop host: a GtkWindow holding one WebKitWebView. Every operation may be
// called from any thread; it runs on the window thread. Its code: desktop_window.cpp (creation and
// the page), desktop_window_shape.cpp (input and bounding shapes, painting), desktop_window_events.cpp
// (GTK's signals), desktop_window_operations.cpp (the rest of the Window interface).

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/window.h"

namespace larkwell::platform::desktop {
class CoverWatch;
}

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace larkwell::platform::desktop {

class DesktopApp;

class DesktopWindow final : public Window, public std::enable_shared_from_this<DesktopWindow> {
 public:
  // On the window thread only; the window is shown at once when the configuration says so.
  static Result<std::shared_ptr<DesktopWindow>> create(DesktopApp& app, const WindowConfig& config);
  ~DesktopWindow() override;

  const std::string& label() const override { return label_; }
  App& app() override;

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status destroy() override;

  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_maximized() override;
  Result<bool> is_focused() override;
  Result<bool> is_always_on_top() override;
  Result<bool> is_ignoring_cursor_events() override;

  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  Result<double> scale_factor() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::string> title() override;

  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize inner) override;
  Status set_min_size(std::optional<PhysicalSize> size) override;
  Status set_max_size(std::optional<PhysicalSize> size) override;
  Status set_always_on_top(bool on_top) override;
  Status set_focusable(bool focusable) override;
  Status set_skip_taskbar(bool skip) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_shape(std::optional<std::vector<Rect>> shape) override;
  Status set_painted_only(std::vector<Rect> rects) override;
  Result<PageShowing> page_showing() override;
  Status renew_paint() override;
  Status set_opacity(double opacity) override;
  Status set_title(const std::string& title) override;
  Status set_icon(const Image& icon) override;
  Status start_dragging() override;
  Status set_zoom(double factor) override;
  Status set_context_menu_policy(ContextMenuPolicy policy) override;

  // ---- for the host, on the window thread
  WebKitWebView* web_view() const { return web_view_; }
  // Runs a script in the page (events are delivered this way).
  void evaluate(const std::string& script);
  // Delivers an event addressed to this window: a page that does not listen to its name yet (it
  // is still loading, or its listener is not in place) gets it once it does, for the requests
  // sent to it at start, such as the tray menu's "设置...", were lost otherwise.
  void deliver_addressed(const std::string& event, const std::string& script);
  // The page listens to the event's name from now on: what was held for it is delivered.
  void page_listens(const std::string& event);
  bool destroyed() const { return window_ == nullptr; }

 private:
  DesktopWindow(DesktopApp& app, std::string label);
  void connect_signals();
  void apply_size_hints();
  void apply_input_shape();
  void apply_shape();
  // Whether the server's exposures of what a frame's cut takes in are dropped (see on_x_event):
  // on for a window shaped to its paint, once it has its X window.
  void watch_cut_exposures(bool on);
  static int on_x_event(void* xevent, void* event, void* self);
  void sweep_after_move(const std::optional<std::vector<Rect>>& before);
  void clear_left_behind(const std::vector<Rect>& areas);
  unsigned arm_sweep(unsigned delay_ms, int (*fire)(void*));
  static int on_sweep(void* weak_self);
  static int on_follow_up_sweep(void* weak_self);
  int gtk_scale() const;
  // Runs `f` on the window thread; the failure when the window is gone or the loop has ended.
  template <class F>
  auto on_window_thread(F f);

  static int on_delete(GtkWidget*, void*, void* self);
  static int on_configure(GtkWidget*, void* event, void* self);
  static int on_focus(GtkWidget*, void* event, void* self);
  static int on_state(GtkWidget*, void* event, void* self);
  static void on_mapped(GtkWidget*, void* self);
  static void on_unmapped(GtkWidget*, void* self);
  static void on_destroy(GtkWidget*, void* self);
  static void on_realize(GtkWidget*, void* self);
  static void on_scale_factor(void* object, void* pspec, void* self);
  static void on_composited_changed(void* screen, void* self);
  static int on_painted(GtkWidget*, void* cairo, void* self);
  // The rectangles of `area` that the page paints, row by row, in physical pixels.
  std::vector<Rect> painted_shape(const std::vector<Rect>& area) const;
  PageShowing showing_now() const;
  void arm_renew_step();
  static int on_renew_paint(void* weak_self);
  static void on_load_changed(WebKitWebView*, int load_event, void* self);
  static int on_drag_motion(GtkWidget*, void* context, int x, int y, unsigned time, void* self);
  static void on_drag_leave(GtkWidget*, void* context, unsigned time, void* self);
  static int on_drag_drop(GtkWidget*, void* context, int x, int y, unsigned time, void* self);
  static void on_drag_data_received(GtkWidget*, void* context, int x, int y, void* data, unsigned info,
                                    unsigned time, void* self);
  bool raise_drag(DragPhase phase);  // whether the application refused the drag
  static int on_context_menu(WebKitWebView*, void* menu, void* event, void* hit_test, void* self);
  static int on_edge_press(GtkWidget*, void* event, void* self);
  static int on_edge_motion(GtkWidget*, void* event, void* self);
  // The edge or corner of a frameless resizable window under a point of its content, if any.
  std::optional<int> edge_at(double x, double y) const;

  // Loads the page of a window whose view is related to this (the main) one: at once once this
  // page has committed its first load, else then.
  void load_related(const std::shared_ptr<DesktopWindow>& related, const std::string& uri);
  void load_waiting_related();

  DesktopApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  bool page_committed_ = false;
  std::vector<std::pair<std::weak_ptr<DesktopWindow>, std::string>> waiting_related_;
  bool resizable_ = true;
  bool edges_ = false;  // frameless and resizable: its own edges take a resize drag
  bool edge_cursor_ = false;
  bool always_on_top_ = false;
  bool ignore_cursor_events_ = false;
  bool transparent_ = false;
  std::optional<std::vector<Rect>> shape_;  // physical pixels of the content area
  std::vector<Rect> painted_only_;          // beside it: see set_painted_only
  // With `shape_to_paint`: which physical pixels of the window the page painted last (not
  // clear), row after row, and the shape last given to the server.
  bool shape_to_paint_ = false;
  bool cut_when_composited_ = false;
  std::vector<bool> painted_;
  int painted_width_ = 0, painted_height_ = 0;
  std::optional<std::vector<Rect>> applied_shape_;
  // Whether the server was last told the window is whole (no shape of its own).
  bool whole_on_server_ = false;
  // The request that last set the bounding shape to the painted pixels; of those, the one made
  // while a frame was drawn, and the pixels that frame drew (physical): see on_x_event.
  unsigned long shape_request_ = 0;
  unsigned long cut_request_ = 0;
  std::vector<Rect> drawn_with_cut_;
  // Where the painted shape of a transparent window has been since it was last cleared there
  // (physical): see sweep_after_move.
  std::vector<Rect> moved_, follow_up_;
  unsigned sweep_source_ = 0, follow_up_source_ = 0;
  // A renewal of the page's picture under way (see renew_paint): its next step, the view's own
  // allocation while it is one row taller, and the handler that sees the taller frame drawn.
  unsigned renew_source_ = 0;
  struct Allocation {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Allocation> renew_back_;
  unsigned long renew_drawn_handler_ = 0;
  std::size_t follow_ups_done_ = 0;
  // Whether windows in front cover the shape; made with the first shape.
  std::unique_ptr<CoverWatch> cover_;
  unsigned long composited_handler_ = 0;
  // A drag of files over the page: it is ours, not the web engine's.
  bool dragging_files_ = false;
  bool drag_refused_ = false;    // the application refused the drag as it entered
  bool leave_pending_ = false;   // GTK's leave before a drop is no leave
  bool awaiting_files_ = false;  // a drop asked for its files
  PhysicalPosition drop_position_;
  bool minimized_ = false;
  bool focused_ = false;
  double opacity_ = 1;
  int scale_ = 1;
  ContextMenuPolicy context_menu_policy_ = ContextMenuPolicy::browser;
  std::optional<PhysicalSize> min_size_, max_size_;  // physical
  // A window the user may not resize: held at this size by its hints (physical).
  std::optional<PhysicalSize> fixed_size_;
  std::optional<PhysicalPosition> last_position_;
  // Where a hidden window goes when shown again (logical): GTK forgets the place of a window it
  // unmaps, and a window manager then puts it back at its own default place.
  std::optional<std::pair<int, int>> hidden_place_;
  std::optional<PhysicalSize> last_size_;
  std::set<std::string> listening_;  // names the page has listened to since it started loading
  std::deque<std::pair<std::string, std::string>> held_;  // events and their scripts, oldest first
};

}  // namespace larkwell::platform::desktop
