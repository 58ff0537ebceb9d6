#pragma once
// A thread that runs a GLib main loop on a main context of its own. D-Bus signal subscriptions and
// exported objects made inside run_sync deliver their calls on this thread, whatever the window
// thread is doing.

#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace larkwell::platform::linux_desktop {

// Runs `fn` on the loop that owns `context` and waits for it; inline when the caller already owns it.
void run_in_context_sync(GMainContext* context, const std::function<void()>& fn);

class GioLoopThread {
 public:
  GioLoopThread();
  ~GioLoopThread();  // quits the loop and joins the thread
  GioLoopThread(const GioLoopThread&) = delete;
  GioLoopThread& operator=(const GioLoopThread&) = delete;

  GMainContext* context() const { return context_; }

  // Runs `fn` on the loop thread and waits for it (runs it at once when called on that thread).
  void run_sync(const std::function<void()>& fn);

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace larkwell::platform::linux_desktop
