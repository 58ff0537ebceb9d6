#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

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

}  // namespace larkwell::platform::linux_desktop
