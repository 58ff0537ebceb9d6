#pragma once
// The per-run record of the preflight, handed to every one of its steps.

#include <cstdint>
#include <string>
#include <vector>

namespace larkwell::guard {

struct GuardContext {
  std::string install_root;       // normalised
  std::string main_program_path;  // install root + "/larkwell-desktop.exe"
  // The file or process image the latest check concerned; every log line carries it. Empty at the
  // start and after a write probe that passed.
  std::string current_target;
  // Empty until the installer has been found running, so that nothing is logged before that.
  std::string log_path;
  // The executables whose running processes block the installation.
  std::vector<std::string> watch_list;
  std::uint32_t installer_pid = 0;
  // The latest Windows error number a check recorded (0 when none); every log line carries it.
  std::uint32_t last_error = 0;
  // A process descriptor (pidfd) of the installer, borrowed from the entry, which closes it; -1
  // until the installer has been found running.
  int installer_handle = -1;
  bool silent = false;
};

}  // namespace larkwell::guard
