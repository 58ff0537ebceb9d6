#pragma once
// What the files of the desktop window share and nothing else needs: running on the window thread,
// and the drawing of a transparent window that its creation connects.

#include <gtk/gtk.h>

#include <type_traits>
#include <utility>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/desktop_window.h"

namespace larkwell::platform::desktop {

constexpr const char* kGone = "the window is gone";

template <class F>
auto DesktopWindow::on_window_thread(F f) {
  using R = std::invoke_result_t<F&>;
  auto self = shared_from_this();
  auto ran = app_.run_on_window_thread([self, f = std::move(f)]() mutable -> R {
    if (!self->window_) return R(fail(kGone));
    return f();
  });
  if (!ran) return R(fail("the application is ending"));
  return std::move(*ran);
}

// Clears what a transparent window showed before its page draws.
gboolean on_clear_before_page(GtkWidget*, cairo_t* cr, gpointer);
// Beneath the page of a transparent window, drawn after it.
gboolean on_draw_beneath_page(GtkWidget* window, cairo_t* cr, gpointer);
// Lets the kept background go once the theme's style changes.
void forget_beneath(GtkWidget* window, gpointer);

}  // namespace larkwell::platform::desktop
