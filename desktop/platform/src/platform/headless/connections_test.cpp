// The headless host's connections as a hostile program of the same user, or of another user, meets
// them: raw sockets, heads that never end, idle and trickling connections by the hundred, two
// requests in one write, lengths that lie.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/in_process.h"
#include "platform/headless/request_head.h"
#include "platform/headless/test_support/raw_connection.h"
#include "test_support/platform_test_env.h"

namespace larkwell::platform {
namespace {

using Clock = std::chrono::steady_clock;
using test::answer_status;
using test::RawConnection;

class HostConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSpec spec = test::fixture_spec();
    spec.invoke = [](InvokeRequest& r) {
      if (r.command == "echo") return r.resolver.resolve(r.args), true;
      r.resolver.resolve(Json("pong"));
      return true;
    };
    running = std::make_unique<InProcessApp>(std::move(spec));
    ASSERT_TRUE(running->build_result().ok()) << running->build_result().message();
    port = running->app().port();
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    auth = "Authorization: Bearer " + running->app().token() + "\r\n";
  }

  // A command with the token on a connection of its own: its status, 0 for no answer, -1 when no
  // connection could be made.
  int command_status() {
    RawConnection c(port);
    if (!c.connected()) return -1;
    c.send("POST /ipc/ping HTTP/1.1\r\n" + host + auth + "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    return answer_status(c.read_until_closed(Clock::now() + std::chrono::seconds(60)));
  }

  test::TempHome home;
  std::unique_ptr<InProcessApp> running;
  std::uint16_t port = 0;
  std::string host, auth;
};

// The process's resident memory now, and at its peak so far.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Sends `block` again and again, as fast as the host takes it, until an answer arrives, the host
// closes, or `most` bytes went out; the answer, and the bytes that went out before it.
std::pair<std::string, std::size_t> flood_until_answered(RawConnection& c, const std::string& first,
                                                         const std::string& block, std::size_t most) {
  ::fcntl(c.fd(), F_SETFL, ::fcntl(c.fd(), F_GETFL) | O_NONBLOCK);
  std::string pending = first;
  std::size_t sent = 0;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    pollfd p{c.fd(), static_cast<short>(POLLIN | (sent < most ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
    if (pending.empty()) pending = block;
    const ssize_t n = ::send(c.fd(), pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    pending.erase(0, static_cast<std::size_t>(n));
    sent += static_cast<std::size_t>(n);
  }
  ::fcntl(c.fd(), F_SETFL, ::fcntl(c.fd(), F_GETFL) & ~O_NONBLOCK);
  return {c.read_until_closed(Clock::now() + std::chrono::seconds(30)), sent};
}

// A head is refused with 431 once it passes its bounds, before more of it is kept: the figures are
// the program's resident memory before, at its peak and after eight such connections at once.
TEST_F(HostConnections, AHeadPastItsBoundsIsRefusedBeforeItIsKept) {
  struct Case {
    const char* name;
    std::string first;
    std::string block;
  };
  const Case cases[] = {
      {"one header line that never ends",
       "GET / HTTP/1.1\r\n" + host + "X-Long: ", std::string(1 << 20, 'a')},
      {"short header lines without end", "GET / HTTP/1.1\r\n" + host,
       [] {
         std::string lines;
         while (lines.size() < (1 << 20)) lines += "X-Short: y\r\n";
         return lines;
       }()},
      {"a request line that never ends", "GET /", std::string(1 << 20, 'a')},
  };
  constexpr std::size_t kMost = 64u << 20;
  for (const Case& c : cases) {
    const long resident_before = status_kib("VmRSS:");
    const long peak_before = status_kib("VmHWM:");
    std::vector<std::thread> floods;
    std::atomic<int> refused{0};
    std::atomic<std::size_t> most_sent{0};
    for (int i = 0; i < 8; ++i) {
      floods.emplace_back([&] {
        RawConnection connection(port);
        if (!connection.connected()) return;
        auto [answer, sent] = flood_until_answered(connection, c.first, c.block, kMost);
        if (answer_status(answer) == 431) ++refused;
        std::size_t seen = most_sent.load();
        while (sent > seen && !most_sent.compare_exchange_weak(seen, sent)) {
        }
      });
    }
    for (auto& t : floods) t.join();
    EXPECT_EQ(refused.load(), 8) << c.name;
    // What the kernel's buffers took before the refusal, not what the host kept.
    EXPECT_LT(most_sent.load(), kMost) << c.name;
    const long resident_after = status_kib("VmRSS:");
    const long peak_after = status_kib("VmHWM:");
    EXPECT_LT(peak_after - peak_before, 256 * 1024) << c.name << ": the peak grew by that many KiB";
    EXPECT_EQ(command_status(), 200) << c.name;
    std::printf(
        "%s, 8 at once: resident %ld KiB before, %ld KiB after (peak %ld -> %ld KiB); at most %zu "
        "bytes sent before the 431\n",
        c.name, resident_before, resident_after, peak_before, peak_after, most_sent.load());
  }
}

// Idle and trickling connections of the owner that show no token, and open event streams, never
// keep the owner's commands out: the one that waited longest gives its place up, and a stream its
// page closed ends at once.
TEST_F(HostConnections, TheOwnersCommandsAreServedWhatever) {
  struct Case {
    const char* name;
    int count;
    std::string sent;
    std::string answered;  // what each one has back before the command is sent, if anything
  };
  const Case cases[] = {
      {"idle connections", 600, "", ""},
      {"trickled heads", 600, "POST /ipc/ping HTTP/1.1\r\nHo", ""},
      {"open event streams", 520, "GET /events?window=main HTTP/1.1\r\n" + host + auth + "\r\n",
       ": connected"},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < c.count; ++i) {
      held.push_back(std::make_unique<RawConnection>(port));
      ASSERT_TRUE(held.back()->connected()) << c.name;
      if (!c.sent.empty()) held.back()->send(c.sent);
    }
    if (!c.answered.empty()) {
      const auto until = Clock::now() + std::chrono::seconds(60);
      int open = 0;
      for (auto& s : held)
        open += s->read_until_seen(c.answered, until).find(c.answered) != std::string::npos;
      EXPECT_EQ(open, c.count) << c.name;
    }
    for (int round = 0; round < 3; ++round) EXPECT_EQ(command_status(), 200) << c.name << ", round " << round;
  }

  // Streams whose pages went away are gone from the host before the next keep-alive comment.
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 50; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    streams.back()->send("GET /events?window=main HTTP/1.1\r\n" + host + auth + "\r\n");
  }
  for (auto& s : streams) s->read_until_seen(": connected", Clock::now() + std::chrono::seconds(60));
  ASSERT_GE(running->app().event_streams().count(), 50u);
  const auto closed_at = Clock::now();
  streams.clear();
  while (running->app().event_streams().count() > 0 && Clock::now() - closed_at < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(running->app().event_streams().count(), 0u);
  std::printf("50 closed event streams ended %lld ms after their pages closed them\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed_at).count()));
}

// Requests that arrive in one write are answered in order, each at once.
TEST_F(HostConnections, PipelinedRequestsAreAnsweredInOrder) {
  const std::string get = "GET /assets/app.js HTTP/1.1\r\n" + host + "\r\n";
  const std::string echo =
      "POST /ipc/echo HTTP/1.1\r\n" + host + auth + "Content-Length: 9\r\n\r\n{\"n\":123}";
  const std::string chunked_echo = "POST /ipc/echo HTTP/1.1\r\n" + host + auth +
                                   "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"n\"\r\n5\r\n:456}\r\n0\r\n\r\n";
  const std::string last =
      "POST /ipc/ping HTTP/1.1\r\n" + host + auth + "Content-Length: 0\r\nConnection: close\r\n\r\n";
  RawConnection c(port);
  ASSERT_TRUE(c.connected());
  const auto start = Clock::now();
  c.send(get + echo + chunked_echo + get + last);
  const std::string answers = c.read_until_closed(Clock::now() + std::chrono::seconds(60));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::vector<std::size_t> at;
  for (std::size_t p = answers.find("HTTP/1.1 "); p != std::string::npos;
       p = answers.find("HTTP/1.1 ", p + 1))
    at.push_back(p);
  ASSERT_EQ(at.size(), 5u) << answers.substr(0, 600);
  for (std::size_t p : at) EXPECT_EQ(answer_status(answers.substr(p)), 200);
  const std::size_t first_echo = answers.find("{\"n\":123}"), second_echo = answers.find("{\"n\":456}");
  EXPECT_TRUE(first_echo > at[1] && first_echo < at[2]) << answers.substr(0, 600);
  EXPECT_TRUE(second_echo > at[2] && second_echo < at[3]) << answers.substr(0, 600);
  EXPECT_NE(answers.rfind("\"pong\""), std::string::npos);
  std::printf("five requests in one write: answered and closed in %lld ms\n", static_cast<long long>(waited));
}

// The data segments a connection has received: the kernel's count, which follows the fields the C
// library's tcp_info names.
std::uint32_t data_segments_in(int sock) {
  struct {
    tcp_info known;
    std::uint64_t pacing_rate, max_pacing_rate, bytes_acked, bytes_received;
    std::uint32_t segs_out, segs_in, notsent_bytes, min_rtt, data_segs_in, data_segs_out;
  } info{};
  socklen_t length = sizeof info;
  if (::getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
      length < offsetof(decltype(info), data_segs_out))
    return 0;
  return info.data_segs_in;
}

// An answer's head goes out with its body in one write, so that the caller is woken once for the
// whole of a small answer; an answer without a body still goes, and the kept connection serves
// the next request after each.
TEST_F(HostConnections, AnAnswerGoesOutWithItsHeadInOneWrite) {
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string ends_with;  // the answer's last bytes
  };
  const Case cases[] = {
      {"a command's answer",
       "POST /ipc/echo HTTP/1.1\r\n" + host + auth + "Content-Length: 9\r\n\r\n{\"n\":123}", 200,
       "\r\n\r\n{\"n\":123}"},
      {"a head alone", "HEAD /index.html HTTP/1.1\r\n" + host + "\r\n", 200, "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected()) << c.name;
    for (int round = 1; round <= 3; ++round) {
      const std::uint32_t before = data_segments_in(connection.fd());
      connection.send(c.request);
      const std::string answer =
          connection.read_until_seen(c.ends_with, round, Clock::now() + std::chrono::seconds(60));
      EXPECT_EQ(answer_status(answer.substr(answer.rfind("HTTP/1.1 "))), c.status) << c.name;
      EXPECT_EQ(data_segments_in(connection.fd()) - before, 1u) << c.name << ", answer " << round;
    }
  }
}

// A body the answer did not read, or that the library never reads, is never taken for a request of
// its own: the connection ends after that answer.
TEST_F(HostConnections, ABodyLeftUnreadEndsTheConnection) {
  const std::string smuggled = "GET /host/windows HTTP/1.1\r\n" + host + auth + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"refused for its token",
       "POST /ipc/ping HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(smuggled.size()) +
           "\r\n\r\n" + smuggled,
       401},
      {"a GET with a body",
       "GET /assets/app.js HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(smuggled.size()) +
           "\r\n\r\n" + smuggled,
       200},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected()) << c.name;
    connection.send(c.request);
    const std::string answers = connection.read_until_closed(Clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(answer_status(answers), c.status) << c.name;
    EXPECT_EQ(answers.find("HTTP/1.1 ", 1), std::string::npos) << c.name << ": " << answers.substr(0, 400);
  }
}

// RFC 7230 section 3.3.3: a request whose length cannot be trusted is answered 400 and the
// connection closed, before its body is read or its command run.
TEST_F(HostConnections, LengthsThatCannotBeTrustedAre400) {
  const char* const lengths[] = {"Content-Length: 2\r\nContent-Length: 3\r\n", "Content-Length: abc\r\n",
                                 "Content-Length: +2\r\n", "Content-Length: 0x2\r\n",
                                 "Content-Length:\r\n 2\r\n"};
  for (const char* length : lengths) {
    RawConnection c(port);
    ASSERT_TRUE(c.connected());
    c.send("POST /ipc/echo HTTP/1.1\r\n" + host + auth + length + "\r\n{}");
    const std::string answer = c.read_until_closed(Clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(answer_status(answer), 400) << length;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << length;
    EXPECT_EQ(answer.find("{}"), std::string::npos) << length << ": the command ran";
  }
}

// RFC 7230 and 7231 as they frame a request: a chunk size is hexadecimal digits alone, trailer
// fields are read and dropped, a head of bare line feeds is answered 400 at once (not waited on
// until its time is out), and "100 Continue" goes only to a request that its checks let through.
TEST_F(HostConnections, RequestsAreFramedAsTheRfcsSay) {
  const std::string bare_host = "Host: 127.0.0.1:" + std::to_string(port) + "\n";
  const std::string echo = "POST /ipc/echo HTTP/1.1\r\n" + host + auth + "Connection: close\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;            // of the first answer
    bool ran;              // the echo came back
    std::string then;      // sent once the first answer is in
    int final_status = 0;  // of the answer after it, 0: none
  };
  const Case cases[] = {
      {"a chunk size with 0x in front", echo + "Transfer-Encoding: chunked\r\n\r\n0x2\r\n{}\r\n0\r\n\r\n",
       400, false, ""},
      {"a chunk size with a plus sign", echo + "Transfer-Encoding: chunked\r\n\r\n+2\r\n{}\r\n0\r\n\r\n", 400,
       false, ""},
      {"a chunk extension", echo + "Transfer-Encoding: chunked\r\n\r\n2;x=\"y\"\r\n{}\r\n0\r\n\r\n", 200,
       true, ""},
      {"a trailer field", echo + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Sum: 1\r\n\r\n", 200,
       true, ""},
      {"a head of bare line feeds", "POST /ipc/echo HTTP/1.1\n" + bare_host + "Content-Length: 2\n\n{}", 400,
       false, ""},
      {"a bare line feed ending the head", echo + "Content-Length: 2\r\n\n{}", 400, false, ""},
      {"Expect without the token",
       "POST /ipc/echo HTTP/1.1\r\n" + host + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n", 401, false,
       ""},
      {"Expect with a body too large", echo + "Expect: 100-continue\r\nContent-Length: 99999999999\r\n\r\n",
       413, false, ""},
      {"Expect with the token", echo + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n", 100, false, "{}",
       200},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected()) << c.name;
    connection.send(c.request);
    std::string answers = connection.read_until_seen("\r\n\r\n", Clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(answer_status(answers), c.status) << c.name << ": " << answers.substr(0, 300);
    if (!c.then.empty()) connection.send(c.then);
    answers += connection.read_until_closed(Clock::now() + std::chrono::seconds(60));
    const std::size_t second = answers.find("HTTP/1.1 ", 1);
    if (c.final_status) {
      ASSERT_NE(second, std::string::npos) << c.name << ": " << answers.substr(0, 300);
      EXPECT_EQ(answer_status(answers.substr(second)), c.final_status) << c.name;
    } else {
      EXPECT_EQ(second, std::string::npos) << c.name << ": " << answers.substr(0, 300);
    }
    EXPECT_EQ(answers.find("\r\n\r\n{}") != std::string::npos, c.ran || c.final_status == 200) << c.name;
  }
}

// Another local user's connections are closed as they are taken, without a thread each. The
// figures are the owner's command times without and with a flood of four processes of another
// user, on a new connection each (which waits in the kernel's queue behind the flood's) and on one
// kept connection, as a page sends them.
TEST_F(HostConnections, AnotherUsersFloodIsRefusedAsItComes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to open connections as another user";
  constexpr int kCommands = 20;
  int unconnected = 0;
  auto sorted = [](std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms;
  };
  auto on_new_connections = [&] {
    std::vector<double> ms;
    for (int i = 0; i < kCommands; ++i) {
      const auto start = Clock::now();
      // A flood that has used up this machine's ports for new connections may keep one from being
      // made at all; one that is made is answered.
      const int status = command_status();
      if (status == -1) {
        ++unconnected;
      } else {
        EXPECT_EQ(status, 200);
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return sorted(ms);
  };
  auto on_a_kept_connection = [&] {
    std::vector<double> ms;
    RawConnection kept(port);
    EXPECT_TRUE(kept.connected());
    const std::string request = "POST /ipc/ping HTTP/1.1\r\n" + host + auth + "Content-Length: 2\r\n\r\n{}";
    for (int i = 1; i <= kCommands; ++i) {
      const auto start = Clock::now();
      kept.send(request);
      const std::string seen = kept.read_until_seen("\"pong\"", static_cast<std::size_t>(i),
                                                    Clock::now() + std::chrono::seconds(60));
      EXPECT_EQ(answer_status(seen.substr(seen.rfind("HTTP/1.1 "))), 200);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return sorted(ms);
  };
  const std::vector<double> quiet_new = on_new_connections(), quiet_kept = on_a_kept_connection();

  constexpr int kFlooders = 4;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> flooders;
  for (int f = 0; f < kFlooders; ++f) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      if (::syscall(SYS_setgid, 65534) != 0 || ::syscall(SYS_setuid, 65534) != 0) ::_exit(2);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Connects and closes until the pipe closes.
      ::fcntl(go[0], F_SETFL, O_NONBLOCK);
      for (;;) {
        char byte;
        if (::read(go[0], &byte, 1) == 0) ::_exit(0);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) continue;
        (void)::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(s);
      }
    }
    flooders.push_back(child);
  }
  ::close(go[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<double> flooded_new = on_new_connections(), flooded_kept = on_a_kept_connection();
  ::close(go[1]);
  for (pid_t child : flooders) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto line = [](const char* what, const std::vector<double>& ms) {
    const auto over = std::count_if(ms.begin(), ms.end(), [](double t) { return t > 1000; });
    std::printf("  %-40s median %8.1f ms, slowest %8.1f ms, %ld of %zu over 1 s\n", what, ms[ms.size() / 2],
                ms.back(), static_cast<long>(over), ms.size());
  };
  std::printf("owner commands, %d processes of another user flooding or not:\n", kFlooders);
  line("new connections, no flood", quiet_new);
  line("new connections, flood", flooded_new);
  line("one kept connection, no flood", quiet_kept);
  line("one kept connection, flood", flooded_kept);
  std::printf("  new connections that could not be made at all: %d\n", unconnected);
}

}  // namespace
}  // namespace larkwell::platform
