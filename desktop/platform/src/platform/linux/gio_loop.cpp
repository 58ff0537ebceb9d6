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
      std::lock_guard lock(mutex);
      running = true;
    }
    cv.notify_one();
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
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        (*c->fn)();
        {
          std::lock_guard lock(c->mutex);
          c->done = true;
        }
        c->cv.notify_one();
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock lock(call.mutex);
  call.cv.wait(lock, [&] { return call.done; });
}


void GioLoopThread::run_sync(const std::function<void()>& fn) { run_in_context_sync(context_, fn); }

}  // namespace larkwell::platform::linux_desktop
