#include "platform/linux/clipboard.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "platform/linux/x11_headers.h"

#include <cerrno>
#include <memory>

#include "platform/linux/gio_loop.h"

namespace larkwell::platform::linux_desktop {

namespace {

// One request to the clipboard owner. GTK answers every request once, possibly after we stopped
// waiting, so the callback and the waiter share it.
struct Request {
  GMainLoop* loop = nullptr;
  bool answered = false;
  bool abandoned = false;
  std::vector<std::string> targets;
  bool has_data = false;
  std::string data;
  bool too_large = false;
  std::size_t max_bytes = 0;
};

using Shared = std::shared_ptr<Request>;

// Runs the nested loop until the answer or the time limit; true when answered.
bool wait_for_answer(const Shared& request, std::chrono::milliseconds timeout) {
  if (request->answered) return true;
  request->loop = g_main_loop_new(g_main_context_default(), FALSE);
  guint timer = g_timeout_add(
      static_cast<guint>(timeout.count()),
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      request->loop);
  g_main_loop_run(request->loop);
  if (request->answered) g_source_remove(timer);
  g_main_loop_unref(request->loop);
  request->loop = nullptr;
  if (!request->answered) request->abandoned = true;
  return request->answered;
}

void finish(Request& request) {
  request.answered = true;
  if (request.loop) g_main_loop_quit(request.loop);
}

template <class T>
ClipboardRead<T> failed_with(int error) {
  ClipboardRead<T> read;
  read.outcome = ClipboardOutcome::failed;
  read.error = error;
  return read;
}

}  // namespace

ClipboardRead<std::vector<std::string>> GtkSelectionClipboard::targets() {
  ClipboardRead<std::vector<std::string>> read;
  const bool ran = gtk_thread_([&] {
    auto request = std::make_shared<Request>();
    ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_targets(
        clipboard,
        [](::GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
          std::unique_ptr<Shared> shared(static_cast<Shared*>(data));
          Request& r = **shared;
          if (r.abandoned) return;
          for (gint i = 0; i < count; ++i) {
            gchar* name = gdk_atom_name(atoms[i]);
            r.targets.emplace_back(name);
            g_free(name);
          }
          finish(r);
        },
        new Shared(request));
    if (!wait_for_answer(request, timeout_)) {
      read = failed_with<std::vector<std::string>>(ETIMEDOUT);
      return;
    }
    // No owner, or an owner that offers nothing, gives an empty list.
    read.outcome = ClipboardOutcome::value;
    read.value = std::move(request->targets);
  });
  if (!ran) return failed_with<std::vector<std::string>>(ECANCELED);
  return read;
}

ClipboardRead<std::string> GtkSelectionClipboard::contents(const std::string& target, std::size_t max_bytes) {
  ClipboardRead<std::string> read;
  const bool ran = gtk_thread_([&] {
    auto request = std::make_shared<Request>();
    request->max_bytes = max_bytes;
    ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_contents(
        clipboard, gdk_atom_intern(target.c_str(), FALSE),
        [](::GtkClipboard*, GtkSelectionData* selection, gpointer data) {
          std::unique_ptr<Shared> shared(static_cast<Shared*>(data));
          Request& r = **shared;
          if (r.abandoned) return;
          const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
          if (length >= 0) {
            r.has_data = true;
            if (static_cast<std::size_t>(length) > r.max_bytes) {
              r.too_large = true;
            } else {
              const guchar* bytes = gtk_selection_data_get_data(selection);
              r.data.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
            }
          }
          finish(r);
        },
        new Shared(request));
    if (!wait_for_answer(request, timeout_)) {
      read = failed_with<std::string>(ETIMEDOUT);
      return;
    }
    if (!request->has_data) return;  // the owner has no such target
    if (request->too_large) {
      read.outcome = ClipboardOutcome::failed;
      read.error = EFBIG;
      return;
    }
    read.outcome = ClipboardOutcome::value;
    read.value = std::move(request->data);
  });
  if (!ran) return failed_with<std::string>(ECANCELED);
  return read;
}

Status GtkSelectionClipboard::write_text(const std::string& text) {
  if (text.size() > static_cast<std::size_t>(G_MAXINT)) return fail("the text is too long for the clipboard");
  const bool ran = gtk_thread_([&] {
    ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // A clipboard manager may keep the text once the program has ended.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  });
  if (!ran) return fail("the clipboard is not available: the program is ending");
  return {};
}

Status GtkSelectionClipboard::write_formats(std::vector<ClipboardFormat> formats) {
  for (const auto& f : formats) {
    if (f.bytes.size() > static_cast<std::size_t>(G_MAXINT))
      return fail("a format is too large for the clipboard");
  }
  bool set = false;
  const bool ran = gtk_thread_([&] {
    ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (formats.empty()) {
      // Nothing on offer is a clipboard without owner.
      GdkDisplay* gdk = gdk_display_get_default();
      if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return;
      gtk_clipboard_clear(clipboard);
      Display* display = GDK_DISPLAY_XDISPLAY(gdk);
      XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
      XFlush(display);
      set = true;
      return;
    }
    auto* kept = new std::vector<ClipboardFormat>(std::move(formats));
    std::vector<GtkTargetEntry> entries;
    for (std::size_t i = 0; i < kept->size(); ++i) {
      entries.push_back({const_cast<gchar*>((*kept)[i].name.c_str()), 0, static_cast<guint>(i)});
    }
    set = gtk_clipboard_set_with_data(
        clipboard, entries.data(), static_cast<guint>(entries.size()),
        [](::GtkClipboard*, GtkSelectionData* selection, guint index, gpointer data) {
          const auto& all = *static_cast<std::vector<ClipboardFormat>*>(data);
          if (index >= all.size()) return;
          const ClipboardFormat& f = all[index];
          gtk_selection_data_set(selection, gdk_atom_intern(f.name.c_str(), FALSE), 8,
                                 reinterpret_cast<const guchar*>(f.bytes.data()),
                                 static_cast<gint>(f.bytes.size()));
        },
        [](::GtkClipboard*, gpointer data) { delete static_cast<std::vector<ClipboardFormat>*>(data); },
        kept);
    if (!set) {
      delete kept;
      return;
    }
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  });
  if (!ran) return fail("the clipboard is not available: the program is ending");
  if (!set) return fail("the clipboard did not take the formats");
  return {};
}

std::uint64_t GtkSelectionClipboard::change_count() {
  if (!counting_.exchange(true)) {
    auto changes = changes_;
    gtk_thread_([changes] {
      ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      // The counter outlives the connection: the clipboard lives as long as the display.
      auto* kept = new std::shared_ptr<std::atomic<std::uint64_t>>(changes);
      g_signal_connect_data(
          clipboard, "owner-change", G_CALLBACK(+[](::GtkClipboard*, GdkEvent*, gpointer data) {
            (*static_cast<std::shared_ptr<std::atomic<std::uint64_t>>*>(data))->fetch_add(1);
          }),
          kept,
          [](gpointer data, GClosure*) {
            delete static_cast<std::shared_ptr<std::atomic<std::uint64_t>>*>(data);
          },
          GConnectFlags{});
    });
  }
  return changes_->load();
}

pid_t GtkSelectionClipboard::owner_process() {
  pid_t pid = 0;
  gtk_thread_([&] {
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    gdk_x11_display_error_trap_push(gdk);
    const ::Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    int base = 0, error = 0;
    if (owner != None && XResQueryExtension(display, &base, &error)) {
      XResClientIdSpec spec{owner, XRES_CLIENT_ID_PID_MASK};
      long count = 0;
      XResClientIdValue* ids = nullptr;
      if (XResQueryClientIds(display, 1, &spec, &count, &ids) == Success) {
        for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
        XResClientIdsDestroy(count, ids);
      }
    }
    gdk_x11_display_error_trap_pop_ignored(gdk);
  });
  return pid > 0 ? pid : 0;
}

}  // namespace larkwell::platform::linux_desktop
