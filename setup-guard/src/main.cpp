// setup-guard: lets an installer replace the program's files safely. It answers by its exit code
// alone (0 or 2); see guard/guard_main.h for its command line.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "guard/guard_main.h"
#include "warning_dialog.h"

int main(int argc, char** argv) {
  larkwell::guard::GuardServices services;
  services.warn = larkwell::guard::show_warning;
  services.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  return larkwell::guard::guard_main(std::vector<std::string>(argv, argv + argc), services);
}
