#include "platform/linux/gio_loop.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace larkwell::platform::linux_desktop {

GioLoopThread::GioLoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;
  thread_ = std::thread([&] {
    g_main_context_push_thread_default(context_);
    {
      // Told under the lock: the constructor's locals go once it has seen `running`.
      std::lock_guard lock(mutex);
      running = true;
      cv.notify_one();
    }
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return running; });
}

GioLoopThread::~GioLoopThread() {
  // Quit from inside the loop, so that a quit before the loop first ran is not lost.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  // Sources still attached (finished calls, idle callbacks) are released with the context.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void run_in_context_sync(GMainContext* context, const std::function<void()>& fn) {
  if (g_main_context_is_owner(context)) {
    fn();
    return;
  }
  struct Call {
    const std::function<void()>* fn = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  } call;
  call.fn = &fn;
  // An idle source of our own: attached to the context it runs only in that context's loop.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        (*c->fn)();
        // Told under the lock: once `done` is seen the waiter may return and take `c` with it.
        std::lock_guard lock(c->mutex);
        c->done = true;
        c->cv.notify_one();
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
  std::unique_lock lock(call.mutex);
  call.cv.wait(lock, [&] { return call.done; });
}

GtkThread default_gtk_thread() {
  return [](const std::function<void()>& fn) {
    run_in_context_sync(g_main_context_default(), fn);
    return true;
  };
}

void GioLoopThread::run_sync(const std::function<void()>& fn) { run_in_context_sync(context_, fn); }

}  // namespace larkwell::platform::linux_desktop
