// Who may talk to the headless host. A connection from another local user is closed before a byte
// of it is read; every connection has a thread of its own, and a request's head and body must
// each arrive within a deadline, the body no larger than a command takes, however it is framed. Every
// request names the host by its own address and, when it has an Origin, comes from the host's
// own origin. Commands, events and the simulation need the run's token, as a bearer header or, for
// the event stream a page opens, as ?token=; the embedded pages and files carry no secret and are
// served without it. The token never travels in a cookie: cookies do not keep to a port, so any
// other server on this address would be sent it.
#include <arpa/inet.h>
#include <httplib.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "base/hex_digit.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/routes.h"

namespace larkwell::platform {

namespace {

bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The routes that act: everything else a GET may reach is an embedded file.
bool needs_token(const httplib::Request& req) {
  if (req.method != "GET" && req.method != "HEAD") return true;
  const std::string& p = req.path;
  return p == "/events" || p.rfind("/events/", 0) == 0 || p.rfind("/host/", 0) == 0 || p == "/host" ||
         p.rfind("/ipc/", 0) == 0;
}

// An IPv4 socket address as /proc/net/tcp prints it: the address word as the kernel holds it and
// the port in host order.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

std::optional<Endpoint> endpoint_of(const sockaddr_in& a) {
  if (a.sin_family != AF_INET) return std::nullopt;
  return Endpoint{a.sin_addr.s_addr, ntohs(a.sin_port)};
}

bool read_endpoint(const std::string& text, Endpoint& out) {
  unsigned address = 0, port = 0;
  if (std::sscanf(text.c_str(), "%8X:%4X", &address, &port) != 2) return false;
  out = {static_cast<std::uint32_t>(address), static_cast<std::uint16_t>(port)};
  return true;
}

// The peer's own socket is the row whose local end is our remote end and the other way round;
// its uid is the user who opened it. Read from the whole table, for kernels without socket
// diagnostics.
std::optional<uid_t> peer_uid_from_table(const Endpoint& local, const Endpoint& remote) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    char slot[32], from[64], to[64], state[8], queues[64], timer[64], retransmits[16];
    unsigned long uid = 0;
    if (std::sscanf(line.c_str(), "%31s %63s %63s %7s %63s %63s %15s %lu", slot, from, to, state, queues,
                    timer, retransmits, &uid) != 8) {
      continue;
    }
    Endpoint a, b;
    if (read_endpoint(from, a) && read_endpoint(to, b) && a == remote && b == local)
      return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

enum class Lookup { found, absent, unavailable };

// The same socket asked of the kernel by its four address parts (socket diagnostics): one lookup,
// whatever the number of sockets on the machine, where reading the table grows with them.
Lookup peer_uid_from_kernel(const sockaddr_in& mine, const sockaddr_in& theirs, uid_t& uid) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Lookup::unavailable;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 request;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  // The peer's socket: its source is our remote end, its destination our local one.
  ask.request.id.idiag_sport = theirs.sin_port;
  ask.request.id.idiag_dport = mine.sin_port;
  ask.request.id.idiag_src[0] = theirs.sin_addr.s_addr;
  ask.request.id.idiag_dst[0] = mine.sin_addr.s_addr;
  ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Lookup outcome = Lookup::unavailable;
  alignas(nlmsghdr) char reply[8192];
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof ask)) {
    ssize_t n;
    do n = ::recv(fd, reply, sizeof reply, 0);
    while (n < 0 && errno == EINTR);
    const auto* head = reinterpret_cast<const nlmsghdr*>(reply);
    if (n > 0 && NLMSG_OK(head, static_cast<unsigned>(n))) {
      if (head->nlmsg_type == SOCK_DIAG_BY_FAMILY && head->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
        if (found->id.idiag_sport == theirs.sin_port && found->id.idiag_dport == mine.sin_port &&
            found->id.idiag_src[0] == theirs.sin_addr.s_addr &&
            found->id.idiag_dst[0] == mine.sin_addr.s_addr) {
          uid = found->idiag_uid;
          outcome = Lookup::found;
        } else {
          outcome = Lookup::absent;
        }
      }
      // An error answer (no such socket, or no diagnostics for TCP in this kernel) leaves the
      // table to decide.
    }
  }
  ::close(fd);
  return outcome;
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(int sock) {
  sockaddr_in mine{}, theirs{};
  socklen_t length = sizeof mine;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&mine), &length) != 0) return std::nullopt;
  length = sizeof theirs;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) return std::nullopt;
  auto local = endpoint_of(mine);
  auto remote = endpoint_of(theirs);
  if (!local || !remote) return std::nullopt;
  uid_t uid = 0;
  switch (peer_uid_from_kernel(mine, theirs, uid)) {
    case Lookup::found:
      return uid;
    case Lookup::absent:
      return std::nullopt;
    case Lookup::unavailable:
      return peer_uid_from_table(*local, *remote);
  }
  return std::nullopt;
}

namespace {

using Clock = std::chrono::steady_clock;

// Time for a request's head (its line and headers, the token among them) to arrive once its first
// byte has, and for its body once the head has: a connection that dribbles either holds its own
// thread no longer than this.
constexpr auto kHeadTime = std::chrono::seconds(10);
constexpr auto kBodyTime = std::chrono::seconds(10);
// Connections open at once. Each has its own thread, so a slow one holds nothing that another
// needs; only the owner is served, so these are all the owner's peers.
constexpr std::size_t kMaxConnections = 512;
// What a refused body may still send, and how long, before the connection is closed: closing with
// unread bytes would reset it, and the peer could lose the answer that says why.
constexpr std::size_t kDrainBytes = 1u << 20;
constexpr auto kDrainTime = std::chrono::seconds(2);

// Milliseconds to wait for `events` on the socket, until `until`; false on time-out or error.
bool wait_for(int sock, short events, Clock::time_point until) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{sock, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

// The body bytes of a request as they arrive, against the largest body a request may have. A
// chunked body counts its chunks' stated sizes, each refused as soon as its size line is read, and
// its framing apart; any other body counts its bytes.
class BodyCount {
 public:
  explicit BodyCount(std::size_t limit) : limit_(limit) {}

  void expect_chunked() { chunked_ = true; }

  // False once the body is over the limit.
  bool add(const char* p, std::size_t n) {
    if (!chunked_) {
      data_ += n;
      return data_ <= limit_;
    }
    for (std::size_t i = 0; i < n;) {
      if (state_ == State::data) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, n - i));
        chunk_left_ -= take;
        i += take;
        if (chunk_left_ == 0) state_ = State::data_end;
        continue;
      }
      const char c = p[i++];
      if (++framing_ > kFramingAllowance && framing_ - kFramingAllowance > limit_) return false;
      switch (state_) {
        case State::size:
          if (std::isxdigit(static_cast<unsigned char>(c))) {
            if (chunk_size_ > (UINT64_MAX >> 4)) return false;
            chunk_size_ = chunk_size_ * 16 + static_cast<std::uint64_t>(hex_digit_value(c));
            if (chunk_size_ > limit_) return false;
          } else if (c == '\n') {
            if (chunk_size_ == 0) {
              state_ = State::trailer;
            } else {
              data_ += static_cast<std::size_t>(chunk_size_);
              if (data_ > limit_) return false;
              chunk_left_ = chunk_size_;
              state_ = State::data;
            }
          } else if (c != '\r') {
            state_ = State::extension;
          }
          break;
        case State::extension:
          if (c == '\n') {
            state_ = State::size;
            --i;  // the line ends as a size line does
            --framing_;
          }
          break;
        case State::data_end:
          if (c == '\n') {
            state_ = State::size;
            chunk_size_ = 0;
          }
          break;
        case State::trailer:
        case State::data:
          break;
      }
    }
    return true;
  }

 private:
  // Size lines, line ends and trailers of a body within the limit stay far below this.
  static constexpr std::size_t kFramingAllowance = 64 * 1024;
  enum class State { size, extension, data, data_end, trailer };

  std::size_t limit_;
  bool chunked_ = false;
  State state_ = State::size;
  std::uint64_t chunk_size_ = 0, chunk_left_ = 0;
  std::size_t data_ = 0, framing_ = 0;
};

// The connection as the HTTP library reads and writes one request of it: buffered reads, each
// within the read time-out, and also within the head's deadline until the head has ended and
// within the body's after; the body counted as it arrives.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int sock, std::chrono::microseconds read_timeout, std::chrono::microseconds write_timeout,
                 std::size_t body_limit)
      : sock_(sock),
        read_timeout_(read_timeout),
        write_timeout_(write_timeout),
        head_until_(Clock::now() + kHeadTime),
        body_(body_limit) {}

  bool is_readable() const override { return begin_ < end_ || wait_for(sock_, POLLIN, read_until()); }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, Clock::now() + write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (refused_) return -1;
    if (begin_ == end_) {
      if (!wait_for(sock_, POLLIN, read_until())) return -1;
      ssize_t n;
      do n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    std::size_t count = std::min(size, end_ - begin_);
    if (!head_done_)
      count = head_part(buffer_ + begin_, count);
    else if (!body_.add(buffer_ + begin_, count)) {
      refused_ = true;
      return -1;
    }
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

  void expect_chunked_body() { body_.expect_chunked(); }
  // Whether the body went over the limit: nothing more of it was read.
  bool refused() const { return refused_; }

 private:
  Clock::time_point read_until() const {
    const auto next = Clock::now() + read_timeout_;
    return std::min(next, head_done_ ? body_until_ : head_until_);
  }

  // How many of the n bytes at p still belong to the head, which ends at its first empty line;
  // the body's deadline starts there.
  std::size_t head_part(const char* p, std::size_t n) {
    static constexpr char kEnd[] = "\r\n\r\n";
    for (std::size_t i = 0; i < n; ++i) {
      matched_ = p[i] == kEnd[matched_] ? matched_ + 1 : (p[i] == '\r' ? 1 : 0);
      if (matched_ == 4) {
        head_done_ = true;
        body_until_ = Clock::now() + kBodyTime;
        return i + 1;
      }
    }
    return n;
  }

  void address_of(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    char text[INET_ADDRSTRLEN] = {};
    if (name(sock_, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) {
      ip = text;
      port = ntohs(a.sin_port);
    }
  }

  int sock_;
  std::chrono::microseconds read_timeout_, write_timeout_;
  Clock::time_point head_until_, body_until_;
  bool head_done_ = false;
  int matched_ = 0;
  BodyCount body_;
  bool refused_ = false;
  char buffer_[4096];
  std::size_t begin_ = 0, end_ = 0;
};

// The request that this connection's thread is serving, for the routing hooks, which see only
// the parsed request.
thread_local DeadlineStream* t_serving = nullptr;

// Every connection on a thread of its own, so that a slow peer or an open event stream holds no
// thread that a command needs. Ending waits for them all.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    try {
      std::thread([this, fn = std::move(fn)] {
        fn();
        done();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection is served here, as one worker would.
      fn();
      done();
    }
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void done() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

// The HTTP library's server, serving only the user who runs the program, each request's head and
// body within their deadlines and its body within the largest a request may have.
class OwnUserServer : public httplib::Server {
 public:
  OwnUserServer() {
    new_task_queue = [] { return new ConnectionThreads; };
  }

  // The library listens with a queue of 5 connections not yet taken; beyond that the kernel drops
  // a new connection's first packet, and its peer waits a second to send it again.
  void widen_backlog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
  }

  // Ends every open connection: the reads waiting on them return at once, while an answer being
  // written still goes out whole (a command that ends the program, such as a safe exit, answers
  // just before the program leaves its loop, and its caller must get that answer).
  void end_connections() {
    std::lock_guard lock(open_mutex_);
    ending_ = true;
    for (int sock : open_) ::shutdown(sock, SHUT_RD);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    if (admit(sock)) {
      auto uid = loopback_peer_uid(sock);
      if (uid && *uid == ::geteuid()) served = serve(sock);
      leave(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }

  bool admit(int sock) {
    std::lock_guard lock(open_mutex_);
    if (ending_ || open_.size() >= kMaxConnections) return false;
    open_.insert(sock);
    return true;
  }

  void leave(int sock) {
    std::lock_guard lock(open_mutex_);
    open_.erase(sock);
  }

  // One request after another on a kept connection, as the library does it.
  bool serve(int sock) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    const microseconds read_timeout = seconds(read_timeout_sec_) + microseconds(read_timeout_usec_);
    const microseconds write_timeout = seconds(write_timeout_sec_) + microseconds(write_timeout_usec_);
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      if (!wait_for(sock, POLLIN, Clock::now() + seconds(keep_alive_timeout_sec_))) break;
      DeadlineStream stream(sock, read_timeout, write_timeout, payload_max_length_);
      bool closed = false;
      t_serving = &stream;
      ok = process_request(stream, left == 1, closed, nullptr);
      t_serving = nullptr;
      if (stream.refused()) {
        drain(sock);
        return false;
      }
      if (!ok || closed) break;
    }
    return ok;
  }

  // After the answer to a refused body: no more is sent, and what the peer still sends is read and
  // dropped, for a while, so that the answer is not lost to a reset.
  static void drain(int sock) {
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + kDrainTime;
    char scratch[4096];
    for (std::size_t dropped = 0; dropped < kDrainBytes && wait_for(sock, POLLIN, until);) {
      ssize_t n = ::recv(sock, scratch, sizeof scratch, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      dropped += static_cast<std::size_t>(n);
    }
  }

  std::mutex open_mutex_;
  std::set<int> open_;
  bool ending_ = false;
};

// The library's test for a chunked body: the first Transfer-Encoding header is "chunked".
bool chunked_body(const httplib::Request& req) {
  return strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
}

}  // namespace

bool body_refused() { return t_serving && t_serving->refused(); }

void widen_backlog(httplib::Server& server) {
  if (auto* own = dynamic_cast<OwnUserServer*>(&server)) own->widen_backlog();
}

void end_connections(httplib::Server& server) {
  if (auto* own = dynamic_cast<OwnUserServer*>(&server)) own->end_connections();
}

std::unique_ptr<httplib::Server> make_server() { return std::make_unique<OwnUserServer>(); }

void install_auth(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    const std::string& token = app.token();
    if (t_serving && chunked_body(req)) t_serving->expect_chunked_body();
    // Only one of each is read: a second one would be a second answer to the same question.
    if (req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1) {
      send_error(res, 400, "a request may name one Host and one Origin");
      return R::Handled;
    }
    // A page of another site that a name of its own points at this address (DNS rebinding) sends
    // that name as the Host.
    if (req.get_header_value("Host") != "127.0.0.1:" + std::to_string(app.port())) {
      send_error(res, 403, "requests for another host are refused");
      return R::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != app.origin()) {
      send_error(res, 403, "requests from another origin are refused");
      return R::Handled;
    }
    if (!needs_token(req)) return R::Unhandled;
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Bearer ", 0) == 0 && same_secret(auth.substr(7), token)) return R::Unhandled;
    if (req.method == "GET" && req.has_param("token") && same_secret(req.get_param_value("token"), token)) {
      return R::Unhandled;
    }
    send_error(res, 401, "a valid token is required");
    return R::Handled;
  });
}

}  // namespace larkwell::platform
