#pragma once
// Runs the real larkwell-desktop as a child process for integration tests: its own environment,
// its standard output read line by line, its exit code.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkwell::test {

class ProgramRun {
 public:
  // `env` replaces the environment entirely.
  ProgramRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The defaults are deadlines, not delays: a sanitizer build starting on a machine loaded with
  // other builds has taken longer than 20 s to print its ready line.
  // The next line of standard output, nothing when the program closed it or the time ran out.
  std::optional<std::string> read_line(std::chrono::milliseconds wait = std::chrono::seconds(120));
  // The exit code (or 128 + signal), nothing when it is still running after `wait`.
  std::optional<int> wait(std::chrono::milliseconds wait = std::chrono::seconds(120));
  void terminate();
  // Any other signal, such as SIGINT or SIGHUP.
  void send_signal(int signal);
  // SIGKILL: no clean-up of any kind.
  void kill_hard();
  // Everything written to standard error so far (after the program ended: all of it).
  std::string error_output();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_buffer_;
  std::string err_buffer_;
  std::optional<int> exit_code_;
};

// The headless host's first line: where it listens and the token a client presents.
struct ReadyLine {
  std::uint16_t port = 0;
  std::string token;
};
// The next line of `program`'s output read as its ready line; nothing when none came.
std::optional<ReadyLine> read_ready(ProgramRun& program);

// The program under test: this build's larkwell-desktop, or the one LARKWELL_DESKTOP_PROGRAM
// names (the test command's smoke phase runs the program tests against the shipped build so).
std::string desktop_program();

// The threads of process `pid` that leave a termination signal (TERM, INT, HUP) unblocked, each as
// "<id> <name> SigBlk <mask>": the kernel hands such a signal to one of them, and its default action
// ends the program with no clean-up. Empty when every thread blocks them (or the process has gone).
std::vector<std::string> threads_taking_termination_signals(pid_t pid);

// HOME, XDG_* and TMPDIR under `root` (created), plus LARKWELL_HOST=headless and PATH.
std::map<std::string, std::string> program_env(const std::string& root);

// `env` for the desktop host instead: the test's X display and message bus, GSettings in memory,
// no accessibility bus, and no leak report (GTK and WebKit keep process-lifetime allocations).
std::map<std::string, std::string> desktop_env(std::map<std::string, std::string> env,
                                               const std::string& display, const std::string& bus_address);

}  // namespace larkwell::test
