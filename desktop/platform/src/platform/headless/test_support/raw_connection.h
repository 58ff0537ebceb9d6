#pragma once
// Raw connections to a headless host for its tests: bytes written and read as they are, and the
// little that reading an HTTP answer by hand takes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace larkwell::platform::test {

// A connection of its own to the host, written and read byte for byte.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : sock_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = sock_ >= 0 && ::connect(sock_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawConnection() {
    if (sock_ >= 0) ::close(sock_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return sock_; }
  // False once the host no longer takes what is sent.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void end_sending() { ::shutdown(sock_, SHUT_WR); }
  // What arrives until the host closes its end, or `until` has come.
  std::string read_until_closed(std::chrono::steady_clock::time_point until) {
    std::string got;
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      pollfd p{sock_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return got;
      char buffer[4096];
      ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
      if (n <= 0) return got;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // What has arrived once `text` has, or `until` has come.
  std::string read_until_seen(std::string_view text, std::chrono::steady_clock::time_point until) {
    return read_until_seen(text, 1, until);
  }
  // What has arrived once `text` has `times` times.
  std::string read_until_seen(std::string_view text, std::size_t times,
                              std::chrono::steady_clock::time_point until) {
    auto occurrences = [&] {
      std::size_t n = 0;
      for (std::size_t at = seen_.find(text); at != std::string::npos; at = seen_.find(text, at + 1)) ++n;
      return n;
    };
    while (occurrences() < times) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      pollfd p{sock_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buffer[4096];
      ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
    return seen_;
  }

 private:
  int sock_;
  bool connected_ = false;
  std::string seen_;
};

// The status of an HTTP answer's first line; 0 when there is none.
inline int answer_status(const std::string& answer) {
  int status = 0;
  return std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status) == 1 ? status : 0;
}

inline std::string chunked(std::string_view body, std::size_t chunk) {
  std::string out;
  char size[32];
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string_view part = body.substr(at, chunk);
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size;
    out += part;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace larkwell::platform::test
