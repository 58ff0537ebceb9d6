#pragma once
// The install guard's entry: the mode that the command line names, and its exit code (0 or 2,
// never another).
//
//   --backup <install root> <manifest> <state folder>
//   --restore <state folder>
//   --commit <state folder>
//   --preflight <install root> <manifest> <installer process id> [--silent]

#include <string>
#include <vector>

#include "guard/preflight.h"

namespace larkwell::guard {

// `args` holds the program path first.
int guard_main(const std::vector<std::string>& args, const GuardServices& services);

}  // namespace larkwell::guard
