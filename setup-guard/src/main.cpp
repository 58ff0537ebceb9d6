// setup-guard: lets an installer replace the program's files safely. It answers by its exit code
// alone (0 or 2); see guard/guard_main.h for its command line.

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guard/guard_main.h"
#include "guard/unfinished_step.h"
#include "platform/termination_signals.h"
#include "warning_dialog.h"

namespace {

// A termination signal (blocked since the program started) ends the guard with 2 as an answer the
// installer can read, at once while it waits or warns, after the file step it has begun.
void end_with_two_at_a_termination_signal() {
  std::thread([] {
    (void)larkwell::platform::wait_for_termination_signal();
    larkwell::guard::unfinished_step_lock().lock();  // held until the process has gone
    ::_exit(2);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  end_with_two_at_a_termination_signal();
  larkwell::guard::GuardServices services;
  services.warn = larkwell::guard::show_warning;
  services.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  return larkwell::guard::guard_main(std::vector<std::string>(argv, argv + argc), services);
}
