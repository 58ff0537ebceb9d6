#include "platform/xdg_services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace larkwell::platform {
namespace fs = std::filesystem;

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

Result<fs::path> current_program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program's own file: " + os_error_text(ec.value()));
  return p;
}

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets no share of our standard input; its output goes where ours goes.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(os_error_text(rc));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

// ---- autostart

std::string quote_exec_argument(const std::string& argument) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
  if (quote) {
    out += '"';
    for (char c : argument) {
      // Inside quotes these four take a backslash, and the file's string escaping then doubles
      // every backslash once more.
      if (c == '"' || c == '`' || c == '$') {
        out += "\\\\";
        out += c;
      } else if (c == '\\') {
        out += "\\\\\\\\";
      } else {
        out += c;
      }
    }
    out += '"';
  } else {
    out = argument;
  }
  std::string escaped;
  for (char c : out) {
    if (c == '%') escaped += "%%";
    else escaped += c;
  }
  return escaped;
}

XdgAutostart::XdgAutostart(std::string identifier, AutostartConfig config, fs::path program)
    : identifier_(std::move(identifier)), config_(std::move(config)), program_(std::move(program)) {}

Result<fs::path> XdgAutostart::entry_path() const {
  LARKWELL_TRY(fs::path config, user_config_dir());
  return config / "autostart" / (identifier_ + ".desktop");
}

std::string XdgAutostart::entry_text() const {
  std::string exec = quote_exec_argument(program_.string());
  for (const auto& a : config_.args) exec += " " + quote_exec_argument(a);
  std::string name;
  for (char c : config_.entry_name) name += (c == '\n' || c == '\r') ? ' ' : c;
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Status XdgAutostart::enable() {
  LARKWELL_TRY(fs::path path, entry_path());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail_errno("cannot create " + path.parent_path().string(), ec.value());
  const fs::path tmp = path.string() + ".tmp";
  ::unlink(tmp.c_str());  // a leftover of an interrupted write is ours
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail_errno("cannot write " + tmp.string(), errno);
  const std::string text = entry_text();
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  int write_errno = errno;
  ::close(fd);
  if (!written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    if (written) write_errno = errno;
    ::unlink(tmp.c_str());
    return fail_errno("cannot write " + path.string(), write_errno);
  }
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status XdgAutostart::disable() {
  LARKWELL_TRY(fs::path path, entry_path());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail_errno("cannot remove " + path.string(), errno);
  return {};
}

Result<bool> XdgAutostart::is_enabled() {
  LARKWELL_TRY(fs::path path, entry_path());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return fail_errno("cannot read " + path.string(), errno);
  }
  return S_ISREG(st.st_mode);
}

// ---- opener

Status XdgOpener::open_url(const std::string& url) { return spawn_detached({"xdg-open", url}); }

Status XdgOpener::open_path(const fs::path& path) { return spawn_detached({"xdg-open", path.string()}); }

Status XdgOpener::reveal_path(const fs::path& path) {
  // The file manager's own "show this item" first; a plain open of the folder when none answers.
  std::string uri = "file://";
  for (unsigned char c : fs::absolute(path).string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  Status shown = spawn_detached({"dbus-send", "--session", "--dest=org.freedesktop.FileManager1",
                                 "--type=method_call", "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"});
  if (shown) return shown;
  return spawn_detached({"xdg-open", path.parent_path().string()});
}

}  // namespace larkwell::platform
