#include "platform/desktop/tooltip_follow.h"

#include <gtk/gtk.h>

namespace larkwell::platform::desktop {

namespace {

// Frames come at the page's pace; the look again waits this long after the first of them, so that
// a page that animates under a resting pointer gets a few synthetic moves a second, not one a frame.
constexpr guint kLookAgainMs = 80;

struct Follow {
  GtkWidget* view = nullptr;
  guint pending = 0;
};

constexpr GdkModifierType kButtons = static_cast<GdkModifierType>(
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

// A motion to where the pointer rests over the view; none while a button is held (a drag goes on
// by the user's own moves) or the pointer is elsewhere (the crossing has told the view already).
gboolean look_again(gpointer data) {
  auto* follow = static_cast<Follow*>(data);
  follow->pending = 0;
  GtkWidget* view = follow->view;
  GdkWindow* gdk = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk || !pointer || !gtk_widget_get_has_tooltip(view)) return G_SOURCE_REMOVE;
  int x = 0, y = 0;
  GdkModifierType state{};
  gdk_window_get_device_position(gdk, pointer, &x, &y, &state);
  if ((state & kButtons) != 0 || x < 0 || y < 0 || x >= gtk_widget_get_allocated_width(view) ||
      y >= gtk_widget_get_allocated_height(view)) {
    return G_SOURCE_REMOVE;
  }
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(gdk, x, y, &root_x, &root_y);
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(gdk));
  event->motion.send_event = TRUE;
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = x;
  event->motion.y = y;
  event->motion.x_root = root_x;
  event->motion.y_root = root_y;
  event->motion.state = state;
  gdk_event_set_device(event, pointer);
  gdk_event_set_source_device(event, pointer);
  gtk_widget_event(view, event);
  gdk_event_free(event);
  return G_SOURCE_REMOVE;
}

gboolean on_drawn(GtkWidget* view, cairo_t*, gpointer data) {
  auto* follow = static_cast<Follow*>(data);
  if (follow->pending == 0 && gtk_widget_get_has_tooltip(view))
    follow->pending = g_timeout_add(kLookAgainMs, look_again, follow);
  return FALSE;
}

void forget(gpointer data, GClosure*) {
  auto* follow = static_cast<Follow*>(data);
  if (follow->pending != 0) g_source_remove(follow->pending);
  delete follow;
}

}  // namespace

void follow_tooltips(GtkWidget* view) {
  auto* follow = new Follow{view};
  g_signal_connect_data(view, "draw", G_CALLBACK(on_drawn), follow, forget, G_CONNECT_AFTER);
}

}  // namespace larkwell::platform::desktop
