// Who may talk to the headless host. A connection from another local user is closed before a byte
// of it is read (connections.cpp). Every request names the host by its own address and, when it
// has an Origin, comes from the host's own origin. Commands, events and the simulation need the
// run's token, as a bearer header or, for the event stream a page opens, as ?token=; the embedded
// pages and files carry no secret and are served without it. The token never travels in a cookie:
// cookies do not keep to a port, so any other server on this address would be sent it.
#include <arpa/inet.h>
#include <httplib.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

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

// The state of a socket whose program has closed it, waiting out its last packets.
constexpr unsigned kTimeWait = 6;

// The peer's own socket is the row whose local end is our remote end and the other way round;
// its uid is the user who opened it. Read from the whole table, for kernels without socket
// diagnostics.
std::optional<uid_t> peer_uid_from_table(const Endpoint& local, const Endpoint& remote) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    char slot[32], from[64], to[64], state[8], queues[64], timer[64], retransmits[16];
    unsigned long uid = 0, timeout = 0, inode = 0;
    if (std::sscanf(line.c_str(), "%31s %63s %63s %7s %63s %63s %15s %lu %lu %lu", slot, from, to, state,
                    queues, timer, retransmits, &uid, &timeout, &inode) != 10) {
      continue;
    }
    Endpoint a, b;
    if (read_endpoint(from, a) && read_endpoint(to, b) && a == remote && b == local) {
      // A socket no process holds any more (see peer_uid_from_kernel) is nobody's.
      if (std::strtoul(state, nullptr, 16) == kTimeWait || inode == 0) continue;
      return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

enum class Lookup { found, absent, closed, unavailable };

// The same socket asked of the kernel by its four address parts (socket diagnostics): one lookup,
// whatever the number of sockets on the machine, where reading the table grows with them.
Lookup peer_uid_from_kernel(int fd, const sockaddr_in& mine, const sockaddr_in& theirs, uid_t& uid) {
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
  // Each question numbered, so that a late answer to an earlier one on a kept socket is passed over.
  static thread_local std::uint32_t asked = 0;
  ask.head.nlmsg_seq = ++asked;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char reply[8192];
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return Lookup::unavailable;
  for (;;) {
    // The kernel answers at once; a socket that has nothing to read within a second never will.
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 1000) != 1) return Lookup::unavailable;
    ssize_t n;
    do n = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    const auto* head = reinterpret_cast<const nlmsghdr*>(reply);
    if (n <= 0 || !NLMSG_OK(head, static_cast<unsigned>(n))) return Lookup::unavailable;
    if (head->nlmsg_seq != ask.head.nlmsg_seq) continue;
    // No such socket: its program has closed it and it is gone, and the table would say no more
    // (reading it, tens of thousands of rows under a flood of connections, is what is slow). Any
    // other error answer (no diagnostics for TCP in this kernel) leaves the table to decide.
    if (head->nlmsg_type == NLMSG_ERROR && head->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
        static_cast<const nlmsgerr*>(NLMSG_DATA(head))->error == -ENOENT)
      return Lookup::absent;
    if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      return Lookup::unavailable;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
    if (found->id.idiag_sport != theirs.sin_port || found->id.idiag_dport != mine.sin_port ||
        found->id.idiag_src[0] != theirs.sin_addr.s_addr || found->id.idiag_dst[0] != mine.sin_addr.s_addr)
      return Lookup::absent;
    // A socket its program has closed is held by no process any more (no inode): it lingers as an
    // orphan or a time-wait entry, which the kernel reports with the uid 0, nobody's, and never the
    // owner's, root included.
    if (found->idiag_state == kTimeWait || found->idiag_inode == 0) return Lookup::closed;
    uid = found->idiag_uid;
    return Lookup::found;
  }
}

}  // namespace

int open_peer_lookup() { return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }

std::optional<uid_t> loopback_peer_uid(int sock) {
  const int lookup = open_peer_lookup();
  auto uid = loopback_peer_uid(sock, lookup);
  if (lookup >= 0) ::close(lookup);
  return uid;
}

std::optional<uid_t> loopback_peer_uid(int sock, int lookup) {
  sockaddr_in mine{}, theirs{};
  socklen_t length = sizeof mine;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&mine), &length) != 0) return std::nullopt;
  length = sizeof theirs;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) return std::nullopt;
  return loopback_peer_uid(sock, mine, theirs, lookup);
}

std::optional<uid_t> loopback_peer_uid(int sock, const sockaddr_in& mine, const sockaddr_in& theirs,
                                       int lookup) {
  auto local = endpoint_of(mine);
  auto remote = endpoint_of(theirs);
  if (!local || !remote) return std::nullopt;
  uid_t uid = 0;
  // A new connection from a port whose last connection still waits out its close may be found as
  // that time-wait entry for a moment, until the kernel has dropped it: the entry counts only when
  // this end has seen the peer's end too; otherwise the kernel is asked again.
  for (int asked = 1;; ++asked) {
    switch (peer_uid_from_kernel(lookup, mine, theirs, uid)) {
      case Lookup::found:
        return uid;
      case Lookup::absent:
        return std::nullopt;
      case Lookup::closed: {
        char byte;
        if (asked == 3 || ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return std::nullopt;
        continue;
      }
      case Lookup::unavailable:
        return peer_uid_from_table(*local, *remote);
    }
  }
}

namespace {

// The checks made before a request is routed; true when they answered it (the answer is in `res`).
bool answered_before_routing(HeadlessApp& app, const httplib::Request& req, httplib::Response& res) {
  const std::string& token = app.token();
  // Only one of each is read: a second one would be a second answer to the same question.
  if (req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1) {
    send_error(res, 400, "a request may name one Host and one Origin");
    return true;
  }
  // A page of another site that a name of its own points at this address (DNS rebinding) sends
  // that name as the Host.
  if (req.get_header_value("Host") != "127.0.0.1:" + std::to_string(app.port())) {
    send_error(res, 403, "requests for another host are refused");
    return true;
  }
  if (req.has_header("Origin") && req.get_header_value("Origin") != app.origin()) {
    send_error(res, 403, "requests from another origin are refused");
    return true;
  }
  if (needs_token(req)) {
    const std::string auth = req.get_header_value("Authorization");
    const bool shown =
        (auth.rfind("Bearer ", 0) == 0 && same_secret(auth.substr(7), token)) ||
        (req.method == "GET" && req.has_param("token") && same_secret(req.get_param_value("token"), token));
    if (!shown) {
      send_error(res, 401, "a valid token is required");
      return true;
    }
    trust_connection();
  }
  // A body announced larger than its command takes is refused before a byte of it is read.
  if (auto refusal = refused_body_text()) {
    send_error(res, 413, *refusal);
    return true;
  }
  return false;
}

}  // namespace

void install_auth(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    return answered_before_routing(app, req, res) ? R::Handled : R::Unhandled;
  });
  // "100 Continue" asks the client for its body (RFC 7231 section 5.1.1): only a request that the
  // checks let through gets it; any other gets its final answer at once, and its body is not read.
  routes.server.set_expect_100_continue_handler([&app](const httplib::Request& req, httplib::Response& res) {
    return answered_before_routing(app, req, res) ? res.status : 100;
  });
}

}  // namespace larkwell::platform
