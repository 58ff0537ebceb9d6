#include "guard/process_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "guard/guard_failures.h"
#include "guard/guard_paths.h"

namespace larkwell::guard {

namespace {

bool holds(const std::vector<FileIdentity>& files, const struct stat& st) {
  const FileIdentity id{st.st_dev, st.st_ino};
  return std::find(files.begin(), files.end(), id) != files.end();
}

std::optional<pid_t> pid_of(const char* name) {
  pid_t pid = 0;
  const std::string_view text(name);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string proc_path(pid_t pid, std::string_view what) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(what);
}

bool runs_one_of(pid_t pid, const std::vector<FileIdentity>& files) {
  struct stat st {};
  return ::stat(proc_path(pid, "exe").c_str(), &st) == 0 && holds(files, st);
}

// A line of /proc/<pid>/maps: "start-end perms offset major:minor inode path".
bool maps_one_of(pid_t pid, const std::vector<FileIdentity>& files) {
  Result<std::string> maps = read_file(proc_path(pid, "maps"), 64 * 1024 * 1024);
  if (!maps) return false;
  std::string_view rest = *maps;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string_view fields[5];
    std::size_t count = 0;
    while (count < 5 && !line.empty()) {
      const std::size_t space = line.find(' ');
      fields[count++] = line.substr(0, space);
      line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    if (count < 5) continue;
    const std::string_view dev = fields[3];
    const std::size_t colon = dev.find(':');
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (colon == std::string_view::npos ||
        std::from_chars(dev.data(), dev.data() + colon, major_number, 16).ec != std::errc() ||
        std::from_chars(dev.data() + colon + 1, dev.data() + dev.size(), minor_number, 16).ec !=
            std::errc() ||
        std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), inode).ec != std::errc() ||
        inode == 0) {
      continue;
    }
    const FileIdentity id{makedev(major_number, minor_number), static_cast<ino_t>(inode)};
    if (std::find(files.begin(), files.end(), id) != files.end()) return true;
  }
  return false;
}

bool opens_one_of(pid_t pid, const std::vector<FileIdentity>& files) {
  const int dir_fd = ::open(proc_path(pid, "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return false;
  }
  bool found = false;
  while (struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    // Follows the descriptor's link to the file it has open.
    if (::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && holds(files, st)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string program_name(pid_t pid) {
  const std::string image = process_image(pid).path;
  if (!image.empty()) return image.substr(image.rfind('/') + 1);
  Result<std::string> comm = read_file(proc_path(pid, "comm"), 4096);
  if (!comm) return {};
  std::string name = *comm;
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  Result<struct stat> st = stat_no_follow(path);
  if (!st) return std::nullopt;
  return FileIdentity{st->st_dev, st->st_ino};
}

Result<std::vector<FileUser>> list_file_users(const std::vector<FileIdentity>& files, FileUse use) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return kProcessEnumeration.error(errno);
  std::vector<FileUser> users;
  int error = 0;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(proc);
    if (!entry) {
      error = errno;
      break;
    }
    const std::optional<pid_t> pid = pid_of(entry->d_name);
    if (!pid || *pid == ::getpid()) continue;
    if (!runs_one_of(*pid, files) &&
        (use == FileUse::program || (!maps_one_of(*pid, files) && !opens_one_of(*pid, files)))) {
      continue;
    }
    // Read after the files: a process that ended meanwhile has no start time and is not listed.
    const std::optional<std::uint64_t> start = process_start_time(*pid);
    if (!start) continue;
    users.push_back({*pid, *start, program_name(*pid)});
  }
  ::closedir(proc);
  if (error != 0) return kProcessEnumeration.error(error);
  return users;
}

Result<UniqueFd> open_process(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return fail_errno("cannot open process", errno);
  // pidfd_open gives its descriptors close-on-exec already.
  return UniqueFd(static_cast<int>(fd));
}

std::optional<bool> process_exited(int process_fd) {
  pollfd p{process_fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 || (p.revents & (POLLERR | POLLNVAL))) return std::nullopt;
  return (p.revents & POLLIN) != 0;
}

namespace {

// Field `wanted` (3 or more) of /proc/<pid>/stat, nothing when it cannot be read.
std::optional<std::string> stat_field(pid_t pid, int wanted) {
  Result<std::string> stat = read_file(proc_path(pid, "stat"), 4096);
  if (!stat) return std::nullopt;
  // The command name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  // Field 3 (state) is the first after it.
  for (int field = 3; field < wanted; ++field) {
    const std::size_t space = rest.find_first_not_of(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest = rest.substr(space);
    const std::size_t end = rest.find(' ');
    if (end == std::string_view::npos) return std::nullopt;
    rest = rest.substr(end);
  }
  const std::size_t begin = rest.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::nullopt;
  rest = rest.substr(begin);
  return std::string(rest.substr(0, rest.find_first_of(" \n")));
}

std::optional<std::uint64_t> stat_number(pid_t pid, int field) {
  auto text = stat_field(pid, field);
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end == text->data()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> process_start_time(pid_t pid) { return stat_number(pid, 22); }

bool process_exiting(pid_t pid) {
  constexpr std::uint64_t kExiting = 0x4;  // PF_EXITING
  auto state = stat_field(pid, 3);
  if (state && (*state == "Z" || *state == "X")) return true;
  auto flags = stat_number(pid, 9);
  return flags && (*flags & kExiting) != 0;
}

ProcessImage process_image(pid_t pid) {
  const std::string link = proc_path(pid, "exe");
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  struct stat st {};
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || ::stat(link.c_str(), &st) != 0) return {};
  target.resize(static_cast<std::size_t>(n));
  Result<std::string> full = full_path(target);
  if (!full) return {};
  return {std::move(*full), {st.st_dev, st.st_ino}};
}

bool start_detached(const std::vector<std::string>& argv, const std::string& folder) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The exec's errno comes back through the pipe; a successful exec closes it empty.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    // The middle process ends at once, so the program is nobody's child here and nothing waits
    // for it.
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
      }
      ::_exit(0);
    }
    ::setsid();
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      if (null_fd > 2) ::close(null_fd);
    }
    // The guard blocks its termination signals for its own reading; the program starts with none.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder.c_str()) == 0) ::execv(args[0], args.data());
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  return n == 0;
}

}  // namespace larkwell::guard
