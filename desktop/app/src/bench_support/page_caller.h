#pragma once
// A benchmark's caller of the headless host's commands, as a page's fetch calls them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "platform/invoke.h"

namespace larkwell::bench {

// What a command answered: the status and the body's bytes.
struct PageAnswer {
  int status = 0;
  std::string body;
};

// Calls commands as a page's fetch does: over one kept connection, without delaying small writes,
// the request's head and body in one write (as WebKit and Chromium send a small request; the HTTP
// library's client wrote them apart, and the host waited for the body's own segment), taking the
// answer as the bytes received (no tree of them).
class PageCaller {
 public:
  PageCaller(std::uint16_t port, const std::string& token)
      : port_(port),
        head_end_("Host: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: */*\r\nAuthorization: Bearer " +
                  token + "\r\nContent-Type: application/json\r\nContent-Length: ") {}
  ~PageCaller() {
    if (sock_ >= 0) ::close(sock_);
  }
  PageCaller(const PageCaller&) = delete;
  PageCaller& operator=(const PageCaller&) = delete;

  // Nothing when the connection failed or the answer was not one this caller reads.
  std::optional<PageAnswer> invoke(const std::string& command,
                                   const platform::Json& args = platform::Json::object()) {
    if (sock_ >= 0 && closed_by_host()) drop();
    if (sock_ < 0 && !connect_to_host()) return std::nullopt;
    const std::string body = args.dump();
    std::string request = "POST /ipc/" + command + " HTTP/1.1\r\n" + head_end_ + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
    for (std::string_view left = request; !left.empty();) {
      const ssize_t n = ::send(sock_, left.data(), left.size(), MSG_NOSIGNAL);
      if (n <= 0) return drop();
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    return read_answer();
  }

 private:
  bool connect_to_host() {
    sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock_ < 0) return false;
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(port_);
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(sock_, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0) {
      drop();
      return false;
    }
    return true;
  }

  // The host closes a kept connection left idle for seconds (while a phase seeds its tasks): one
  // whose end has arrived is opened again, as an HTTP client does, rather than failing the call.
  bool closed_by_host() const {
    char byte;
    return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  std::nullopt_t drop() {
    if (sock_ >= 0) ::close(sock_);
    sock_ = -1;
    received_.clear();
    return std::nullopt;
  }

  // One more read onto what was received; false when the connection ended.
  bool fill() {
    char block[1 << 16];
    const ssize_t n = ::recv(sock_, block, sizeof block, 0);
    if (n <= 0) return false;
    received_.append(block, static_cast<std::size_t>(n));
    return true;
  }

  // The answer's head, then as many body bytes as its Content-Length says (the host's answers to
  // commands always carry one); bytes after it stay for the next answer.
  std::optional<PageAnswer> read_answer() {
    std::size_t head_end;
    while ((head_end = received_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return drop();
    }
    const std::string_view head = std::string_view(received_).substr(0, head_end);
    PageAnswer answer;
    if (head.rfind("HTTP/1.1 ", 0) != 0 || head.size() < 12) return drop();
    answer.status = std::atoi(std::string(head.substr(9, 3)).c_str());
    std::optional<std::size_t> length;
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
      const std::size_t begin = at + 2, end = head.find("\r\n", begin);
      const std::string_view line = head.substr(begin, end == std::string_view::npos ? end : end - begin);
      constexpr std::string_view kName = "content-length:";
      if (line.size() > kName.size() && equals_ignoring_ascii_case(line.substr(0, kName.size()), kName))
        length = static_cast<std::size_t>(
            std::strtoull(std::string(line.substr(kName.size())).c_str(), nullptr, 10));
      at = end;
    }
    if (!length) return drop();
    const std::size_t body_start = head_end + 4;
    while (received_.size() < body_start + *length) {
      if (!fill()) return drop();
    }
    answer.body = received_.substr(body_start, *length);
    received_.erase(0, body_start + *length);
    return answer;
  }

  std::uint16_t port_;
  std::string head_end_;
  int sock_ = -1;
  std::string received_;
};

}  // namespace larkwell::bench
