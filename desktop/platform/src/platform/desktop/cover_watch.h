#pragma once
// Whether the shaped part of a window is wholly covered by windows in front of it, on the window
// thread, by the windows stacked above it, looked at again whenever the stacking changes. The
// server's own visibility events are of no use here: a window with an alpha channel is drawn off
// screen by the server, compositor or not, and is then never called covered.

#include <functional>
#include <vector>

#include "platform/geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace larkwell::platform::desktop {

class CoverWatch {
 public:
  // `changed` is called on the window thread whenever the answer changes.
  CoverWatch(GtkWidget* window, std::function<void(bool covered)> changed);
  ~CoverWatch();
  CoverWatch(const CoverWatch&) = delete;
  CoverWatch& operator=(const CoverWatch&) = delete;

  // The part that must be covered, in physical pixels of the window's content area; nothing
  // (an empty list) is never covered.
  void set_region(std::vector<Rect> region);
  // The window was mapped, or a compositor came or went.
  void recheck();

 private:
  static int on_root_event(void* xevent, void* event, void* self);
  static int on_check_due(void* self);
  void schedule_check();
  void check();

  GtkWidget* window_;
  std::function<void(bool)> changed_;
  std::vector<Rect> region_;
  bool covered_ = false;
  unsigned check_source_ = 0;
};

}  // namespace larkwell::platform::desktop
