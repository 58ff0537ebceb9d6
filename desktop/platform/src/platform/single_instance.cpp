#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "platform/paths.h"

namespace larkwell::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool same_file(const char* a, const char* b) {
  struct stat sa {
  }, sb{};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Reads until a line end, at most kMaxMessage bytes, waiting at most `timeout` between chunks.
bool read_line(int fd, std::string& out, int timeout_ms) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) {
      out.resize(nl);
      return true;
    }
    if (out.size() > kMaxMessage) return false;
  }
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Result<HandedOver> hand_over(const fs::path& socket_path, const SecondStart& start, bool& refused_connect) {
  refused_connect = false;
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr))
    return fail("single-instance socket path too long: " + socket_path.string());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_errno("cannot create the single-instance socket", errno);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    refused_connect = true;
    return fail_errno("cannot reach the running copy", e);
  }
  const std::string line = second_start_line(start);
  std::string reply;
  bool ok = write_all(fd, line) && read_line(fd, reply, 30000) && reply == "ok";
  ::close(fd);
  if (!ok) return fail("the running copy did not take the start over");
  return HandedOver{};
}

}  // namespace

fs::path instance_socket_path(const std::string& identifier, const fs::path& fallback_folder) {
  const std::string name = identifier + ".instance";
  if (auto runtime = user_runtime_dir()) return *runtime / name;
  return fallback_folder / name;
}

Result<InstanceClaim> claim_single_instance(const fs::path& socket_path, const SecondStart& start) {
  const fs::path lock_path = socket_path.string() + ".lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail_errno("cannot open " + lock_path.string(), errno);

  // The lock's holder is the first instance. Someone else holding it is either listening already
  // or about to; a holder that vanished leaves the lock free for us.
  for (int attempt = 0;; ++attempt) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int e = errno;
      ::close(lock_fd);
      return fail_errno("cannot lock " + lock_path.string(), e);
    }
    bool not_listening = false;
    auto handed = hand_over(socket_path, start, not_listening);
    if (handed) {
      ::close(lock_fd);
      return InstanceClaim(HandedOver{});
    }
    if (!not_listening || attempt >= 200) {
      ::close(lock_fd);
      return std::move(handed).error();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    ::close(lock_fd);
    return fail("single-instance socket path too long: " + socket_path.string());
  }
  ::unlink(socket_path.c_str());  // a socket left by a copy that ended without cleaning up
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) {
    int e = errno;
    ::close(lock_fd);
    return fail_errno("cannot create the single-instance socket", e);
  }
  const mode_t old_mask = ::umask(077);
  int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd, 16) != 0) {
    int e = bound != 0 ? bind_errno : errno;
    ::close(listen_fd);
    ::close(lock_fd);
    return fail_errno("cannot listen on " + socket_path.string(), e);
  }
  return InstanceClaim(std::make_unique<SingleInstanceServer>(socket_path, lock_fd, listen_fd));
}

SingleInstanceServer::SingleInstanceServer(fs::path socket_path, int lock_fd, int listen_fd)
    : socket_path_(std::move(socket_path)),
      lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
  thread_ = std::thread([this] { serve(); });
}

SingleInstanceServer::~SingleInstanceServer() {
  std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  ::close(lock_fd_);
}

void SingleInstanceServer::set_handler(const std::function<void(SecondStart)>& handler) {
  std::vector<SecondStart> pending;
  {
    std::lock_guard lock(mutex_);
    handler_ = handler;
    pending.swap(pending_);
  }
  for (auto& s : pending) handler(std::move(s));
}

void SingleInstanceServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int r = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    take(fd);
    ::close(fd);
  }
}

void SingleInstanceServer::take(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
    log_warning("single instance: refused a peer of another user");
    return;
  }
  const std::string peer_exe = "/proc/" + std::to_string(peer.pid) + "/exe";
  if (!same_file(peer_exe.c_str(), "/proc/self/exe")) {
    log_warning("single instance: refused a peer that is not this program");
    return;
  }
  std::string line;
  if (!read_line(fd, line, 5000)) return;
  std::optional<SecondStart> read = read_second_start_line(line);
  if (!read) {
    log_warning("single instance: refused a malformed message");
    return;
  }
  SecondStart start = std::move(*read);
  write_all(fd, "ok\n");
  std::function<void(SecondStart)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      pending_.push_back(std::move(start));
      return;
    }
    handler = handler_;
  }
  handler(std::move(start));
}

}  // namespace larkwell::platform
