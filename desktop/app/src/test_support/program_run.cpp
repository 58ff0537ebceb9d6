#include "test_support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace larkwell::test {

std::optional<ReadyLine> read_ready(ProgramRun& program) {
  auto line = program.read_line();
  if (!line) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(*line);
  const std::string url = j["url"];
  return ReadyLine{static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))), j["token"]};
}

std::string desktop_program() {
  const char* chosen = std::getenv("LARKWELL_DESKTOP_PROGRAM");
  return chosen && *chosen ? chosen : LARKWELL_DESKTOP_PATH;
}

std::map<std::string, std::string> desktop_env(std::map<std::string, std::string> env,
                                               const std::string& display, const std::string& bus_address) {
  env.erase("LARKWELL_HOST");
  env["DISPLAY"] = display;
  env["DBUS_SESSION_BUS_ADDRESS"] = bus_address;
  env["GSETTINGS_BACKEND"] = "memory";
  env["NO_AT_BRIDGE"] = "1";
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  return env;
}

std::vector<std::string> threads_taking_termination_signals(pid_t pid) {
  std::vector<std::string> taking;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    std::string line, name, blocked;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(line.find_first_not_of(" \t", 7));
    }
    if (blocked.empty()) continue;  // ended meanwhile
    const unsigned long long mask = std::stoull(blocked, nullptr, 16);
    bool all = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) all = all && (mask & (1ull << (signal - 1)));
    if (!all) taking.push_back(task.path().filename().string() + " " + name + " SigBlk " + blocked);
  }
  return taking;
}

std::map<std::string, std::string> program_env(const std::string& root) {
  std::map<std::string, std::string> env;
  for (const char* sub : {"home", "data", "config", "cache", "runtime", "tmp"}) {
    std::filesystem::create_directories(root + "/" + sub);
    ::chmod((root + "/" + sub).c_str(), 0700);
  }
  env["HOME"] = root + "/home";
  env["XDG_DATA_HOME"] = root + "/data";
  env["XDG_CONFIG_HOME"] = root + "/config";
  env["XDG_CACHE_HOME"] = root + "/cache";
  env["XDG_RUNTIME_DIR"] = root + "/runtime";
  env["TMPDIR"] = root + "/tmp";
  env["LARKWELL_HOST"] = "headless";
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env[keep] = v;
  }
  return env;
}

ProgramRun::ProgramRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  ::fcntl(out_fd_, F_SETFL, ::fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(err_fd_, F_SETFL, ::fcntl(err_fd_, F_GETFL) | O_NONBLOCK);
  if (rc != 0) throw std::runtime_error("spawn failed");
}

ProgramRun::~ProgramRun() {
  if (!exit_code_) {
    terminate();
    if (!wait(std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      wait(std::chrono::seconds(10));
    }
  }
  ::close(out_fd_);
  ::close(err_fd_);
}

namespace {
// Drains what is readable now into `buffer`; false at end of file.
bool drain(int fd, std::string& buffer) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}
}  // namespace

std::optional<std::string> ProgramRun::read_line(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
      std::string line = out_buffer_.substr(0, nl);
      out_buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    if (fds[1].revents & POLLIN) drain(err_fd_, err_buffer_);
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (!drain(out_fd_, out_buffer_) && out_buffer_.find('\n') == std::string::npos) return std::nullopt;
    }
  }
}

std::optional<int> ProgramRun::wait(std::chrono::milliseconds wait) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (::poll(fds, 2, 20) > 0) {
      if (fds[0].revents & POLLIN) drain(out_fd_, out_buffer_);
      if (fds[1].revents & POLLIN) drain(err_fd_, err_buffer_);
    }
  }
}

void ProgramRun::kill_hard() {
  if (!exit_code_) ::kill(pid_, SIGKILL);
}

void ProgramRun::terminate() { send_signal(SIGTERM); }

void ProgramRun::send_signal(int signal) {
  if (!exit_code_) ::kill(pid_, signal);
}

std::string ProgramRun::error_output() {
  drain(err_fd_, err_buffer_);
  return err_buffer_;
}

}  // namespace larkwell::test
