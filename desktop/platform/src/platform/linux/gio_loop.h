#pragma once
// A thread that runs a GLib main loop on a main context of its own. D-Bus signal subscriptions and
// exported objects made inside run_sync deliver their calls on this thread, whatever the window
// thread is doing. Its callbacks only hand work on (the services' handlers start a job or post to
// the window thread and return): it never waits for a lock, so waiting for it is always safe.

#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace larkwell::platform::linux_desktop {

// Runs `fn` on the thread that runs the loop of `context` and waits for it; inline when the caller
// owns the context. The call is always queued to that loop, never run on the calling thread
// (GLib's own invoke runs it on any caller that can take the context for a moment, and the loop's
// objects are then driven from two threads).
void run_in_context_sync(GMainContext* context, const std::function<void()>& fn);

// How the GTK work of the desktop services reaches the thread that runs GTK: runs `fn` there and
// waits, inline on that thread; false, unrun, when it cannot (the loop has ended, or the caller
// holds a state lock). The desktop host hands it to its window thread.
using GtkThread = std::function<bool(const std::function<void()>&)>;
// GTK's default context through run_in_context_sync, for a process whose thread that runs GTK is
// not a host's window thread (the tests).
GtkThread default_gtk_thread();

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
