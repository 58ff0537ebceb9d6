// A window of another program for the selection tests: one line of text in a text view. Once drawn
// it prints "ready <left> <top> <right> <bottom> <window>", the line's rectangle on the screen and
// the window's X id.
//   --select-all     selects the whole line once it is drawn, which makes it the primary selection
//   --own-clipboard  shows no window: puts the text on the clipboard, prints "ready" once it owns
//                    it and serves it until it is ended, as a user's clipboard of another program

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

GtkWidget* window = nullptr;
GtkWidget* view = nullptr;
bool told = false;
bool select_all = false;

gboolean tell_where(gpointer) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // After the view is realized, so that the selection is claimed as the primary one.
  if (select_all) gtk_text_buffer_select_range(buffer, &start, &end);
  GdkRectangle first, last;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &start, &first);
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &end, &last);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, first.x, first.y, &x0,
                                        &y0);
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT, last.x,
                                        last.y + last.height, &x1, &y1);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT), &ox, &oy);
  std::printf("ready %d %d %d %d %lu\n", ox + x0, oy + y0, ox + x1, oy + y1,
              static_cast<unsigned long>(GDK_WINDOW_XID(gtk_widget_get_window(window))));
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  if (!told) {
    told = true;
    g_timeout_add(100, tell_where, nullptr);
  }
  return FALSE;
}

int own_clipboard(const char* text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text, -1);
  // The claim is made by the time the server has answered a round trip.
  gdk_display_sync(gdk_display_get_default());
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* text = "今天下午三点给王总回电话";
  bool clipboard = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--select-all") == 0)
      select_all = true;
    else if (std::strcmp(argv[i], "--own-clipboard") == 0)
      clipboard = true;
    else
      text = argv[i];
  }
  if (clipboard) return own_clipboard(text);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  gtk_window_set_default_size(GTK_WINDOW(window), 700, 120);
  view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "textview { font-size: 28px; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
