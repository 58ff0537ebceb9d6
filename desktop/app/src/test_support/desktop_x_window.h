#pragma once
// The X window that shows a window of the desktop host running in the test's own process.

#include <gtk/gtk.h>

#include <gdk/gdkx.h>
#include "platform/linux/x11_headers.h"

#include <memory>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/desktop_window.h"

namespace larkwell::test {

// 0 before the window is first shown.
inline ::Window x_window_of(platform::desktop::DesktopApp& app, const char* label) {
  auto window = std::static_pointer_cast<platform::desktop::DesktopWindow>(app.window(label));
  GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(window->web_view())));
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

}  // namespace larkwell::test
