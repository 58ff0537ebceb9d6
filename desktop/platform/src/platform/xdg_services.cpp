#include "platform/xdg_services.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/fs.h"
#include "base/os_error.h"
#include "platform/paths.h"

extern char** environ;

namespace larkwell::platform {
namespace fs = std::filesystem;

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
  // It starts with no signal blocked: ours are blocked for our own reading, not for the programs
  // we open.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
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
    if (c == '%')
      escaped += "%%";
    else
      escaped += c;
  }
  return escaped;
}

XdgAutostart::XdgAutostart(std::string identifier, AutostartConfig config, fs::path program,
                           std::string window_class)
    : identifier_(std::move(identifier)),
      config_(std::move(config)),
      program_(std::move(program)),
      window_class_(std::move(window_class)) {}

Result<fs::path> XdgAutostart::entry_path() const {
  LARKWELL_TRY(fs::path config, user_config_dir());
  return config / "autostart" / (identifier_ + ".desktop");
}

std::string XdgAutostart::entry_text() const {
  std::string exec = quote_exec_argument(program_.string());
  for (const auto& a : config_.args) exec += " " + quote_exec_argument(a);
  auto one_line = [](const std::string& text) {
    std::string line;
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
  };
  std::string text = "[Desktop Entry]\nType=Application\nName=" + one_line(config_.entry_name) +
                     "\nExec=" + exec + "\nTerminal=false\n";
  if (!window_class_.empty()) text += "StartupWMClass=" + one_line(window_class_) + "\n";
  return text + "X-GNOME-Autostart-enabled=true\n";
}

Status XdgAutostart::enable() {
  LARKWELL_TRY(fs::path path, entry_path());
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return fail_errno("cannot create " + path.parent_path().string() + ": " + os_error_text(ec.value()),
                      ec.value());
  if (Status written = replace_file_durably(path, entry_text(), 0600); !written) {
    return fail_errno("cannot write " + path.string() + ": " + written.message(), written.error().os_errno);
  }
  return {};
}

Status XdgAutostart::disable() {
  LARKWELL_TRY(fs::path path, entry_path());
  Status removed = remove_file(path);
  if (!removed && removed.error().os_errno != ENOENT) {
    return fail_errno("cannot remove " + path.string() + ": " + removed.message(), removed.error().os_errno);
  }
  return {};
}

Result<bool> XdgAutostart::is_enabled() {
  LARKWELL_TRY(fs::path path, entry_path());
  auto st = stat_no_follow(path);
  if (!st) {
    if (st.error().os_errno == ENOENT) return false;
    return fail_errno("cannot read " + path.string() + ": " + st.message(), st.error().os_errno);
  }
  return S_ISREG(st->st_mode);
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
