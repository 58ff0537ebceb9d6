#pragma once
// Drives GTK in a desktop test as the program does: the work runs on a worker thread, while the
// test's own thread owns GTK's default context and runs its loop for the whole call, so that what
// the worker hands to GTK is queued to that loop and never runs on the worker.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <future>

namespace larkwell::platform::testing {

// Runs `work` on a worker and this thread's GTK loop until it is done. Past `deadline` the test
// fails, and `let_go` runs once on this thread to release the worker (answer its dialog...).
template <class Work>
auto on_gtk_worker(Work work, std::function<void()> let_go = {},
                   std::chrono::seconds deadline = std::chrono::seconds(60)) -> decltype(work()) {
  struct Loop {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::function<void()> let_go;
    bool timed_out = false;
  } state;
  state.let_go = std::move(let_go);
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(deadline.count()),
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Loop*>(data);
        s->timed_out = true;
        if (s->let_go) s->let_go();
        return G_SOURCE_REMOVE;
      },
      &state);
  auto done = std::async(std::launch::async, [&state, &work] {
    // Ends this thread's loop once the work is done, whichever way it ends.
    struct Quit {
      GMainLoop* loop;
      ~Quit() {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
              g_main_loop_quit(static_cast<GMainLoop*>(data));
              return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
      }
    } quit{state.loop};
    return work();
  });
  g_main_loop_run(state.loop);
  if (!state.timed_out) g_source_remove(timer);
  g_main_loop_unref(state.loop);
  EXPECT_FALSE(state.timed_out) << "the work did not finish within " << deadline.count() << " s";
  return done.get();
}

// Runs `cause`, then this thread's GTK loop until `signal` of `instance` is emitted once, at most
// `deadline`; false when the time ran out.
inline bool wait_for_signal(gpointer instance, const char* signal, const std::function<void()>& cause,
                            std::chrono::seconds deadline = std::chrono::seconds(60)) {
  struct Wait {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool emitted = false;
  } wait;
  const gulong handler = g_signal_connect_swapped(instance, signal, G_CALLBACK(+[](Wait* w) {
                                                    w->emitted = true;
                                                    g_main_loop_quit(w->loop);
                                                  }),
                                                  &wait);
  cause();
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(deadline.count()),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      wait.loop);
  g_main_loop_run(wait.loop);
  if (wait.emitted) g_source_remove(timer);
  g_signal_handler_disconnect(instance, handler);
  g_main_loop_unref(wait.loop);
  return wait.emitted;
}

}  // namespace larkwell::platform::testing
