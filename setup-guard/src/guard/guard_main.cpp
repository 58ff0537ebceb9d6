#include "guard/guard_main.h"

#include "guard/backup.h"
#include "guard/unfinished_step.h"

namespace larkwell::guard {

int guard_main(const std::vector<std::string>& args, const GuardServices& services) {
  // Switches are compared exactly: other capital letters or a trailing space fit no mode.
  // A failure that escapes a mode ends the program with 2 as well.
  try {
    if (args.size() == 5 && args[1] == "--backup") {
      std::lock_guard step(unfinished_step_lock());
      return run_backup(args[2], args[3], args[4]);
    }
    if (args.size() == 3 && args[1] == "--restore") {
      std::lock_guard step(unfinished_step_lock());
      return run_restore(args[2]);
    }
    if (args.size() == 3 && args[1] == "--commit") {
      std::lock_guard step(unfinished_step_lock());
      return run_commit(args[2]);
    }
    GuardContext context;
    UniqueFd installer;  // closed when the program ends
    if ((args.size() != 5 && args.size() != 6) || args[1] != "--preflight" ||
        (args.size() == 6 && args[5] != "--silent")) {
      return 2;
    }
    context.silent = args.size() == 6;
    return run_preflight(context, installer, args[2], args[3], args[4], services);
  } catch (...) {
    return 2;
  }
}

}  // namespace larkwell::guard
