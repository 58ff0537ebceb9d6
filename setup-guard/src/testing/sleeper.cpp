// A stand-in for the installed program in the install guard's tests, copied into a temporary
// installation as larkwell-desktop.exe. Started plainly, it writes its process id to running.pid
// beside itself and sleeps until it is told to end (at most ten minutes). Started with the
// safe-exit switch, it appends its arguments and working folder to safe-exit-requests.txt in its
// working folder and, as the real program's running copy would, ends the sleeping copy whose id
// running.pid holds. It carries the version note of SLEEPER_VERSION.

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/version_note.h"

LARKWELL_VERSION_NOTE(SLEEPER_VERSION);

int main(int argc, char** argv) {
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  std::string folder(self, static_cast<std::size_t>(n));
  folder.resize(folder.rfind('/'));

  if (argc >= 2 && std::string(argv[1]) == "--larkwell-safe-exit-v1") {
    char cwd[PATH_MAX] = {};
    if (!::getcwd(cwd, sizeof cwd)) return 1;
    {
      std::ofstream requests(std::string(cwd) + "/safe-exit-requests.txt", std::ios::app);
      for (int i = 0; i < argc; ++i) requests << argv[i] << '\n';
      requests << "cwd=" << cwd << '\n';
    }
    std::ifstream running(folder + "/running.pid");
    long pid = 0;
    if (running >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    return 0;
  }

  {
    const std::string temp = folder + "/running.pid.tmp";
    std::ofstream(temp) << ::getpid() << '\n';
    if (::rename(temp.c_str(), (folder + "/running.pid").c_str()) != 0) return 1;
  }
  ::alarm(600);
  for (;;) ::pause();
}
