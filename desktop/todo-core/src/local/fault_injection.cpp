#include "local/fault_injection.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace larkwell::fault {

namespace {
std::atomic<int> g_target{0};
std::atomic<int> g_count{0};
Action g_action = Action::fail;
std::function<void()> g_callback;
}  // namespace

void arm(int n, Action action, std::function<void()> callback) {
  g_count = 0;
  g_action = action;
  g_callback = std::move(callback);
  g_target = n;
}

void disarm() { g_target = 0; }

int operations() { return g_count; }

bool hit() {
  int count = ++g_count;
  if (g_target == 0 || count != g_target) return false;
  g_target = 0;
  switch (g_action) {
    case Action::crash: ::_exit(86);
    case Action::call:
      if (g_callback) g_callback();
      return false;
    case Action::fail: break;
  }
  errno = EIO;
  return true;
}

}  // namespace larkwell::fault
