#pragma once
// What the desktop tests start for themselves: a private folder, a message bus and an X server.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace larkwell::platform::testing {

// A private temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A child process, killed and reaped when the object goes.
class Child {
 public:
  Child() = default;
  // Starts `argv` (searched in PATH) with the environment of this process, its standard output on
  // a pipe when `capture_stdout`.
  // With `die_with_parent` the child is killed when this process ends, however it ends.
  static Child start(const std::vector<std::string>& argv, bool capture_stdout,
                     const std::vector<std::string>& extra_env = {}, bool die_with_parent = false);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }
  // Reads one line of standard output, waiting at most `timeout_ms`; empty on time-out or end.
  std::string read_line(int timeout_ms);
  // Waits for the child to end, at most `timeout_ms`; its exit status, or -1 on time-out.
  int wait(int timeout_ms);
  void kill_now();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
};

// A private message bus (dbus-daemon) for one test.
class TestBus {
 public:
  TestBus();
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  Child daemon_;
  std::string address_;
};

// A private X server (Xvfb) on a free display number, 1280x1024 at 24 bits.
class TestDisplay {
 public:
  explicit TestDisplay(bool die_with_parent = false);
  const std::string& name() const { return name_; }  // ":N"

 private:
  Child server_;
  std::string name_;
};

// The one X server of this test process on which GTK is initialised (started at the first call,
// DISPLAY pointed at it); it lives as long as the process, since GTK cannot move to another.
const std::string& gtk_test_display();

}  // namespace larkwell::platform::testing
