#include "platform/headless/headless_app.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "base/poison_mutex.h"
#include "platform/headless/in_process.h"
#include "platform/headless/routes.h"
#include "platform/headless/test_support/raw_connection.h"
#include "test_support/platform_test_env.h"

namespace larkwell::platform {
namespace {

using test::fixture_spec;

using test::answer_status;
using test::chunked;
using test::RawConnection;
using test::window_record;

class HeadlessHostTest : public ::testing::Test {
 protected:
  test::TempHome home;
};

TEST_F(HeadlessHostTest, CommandsEventsAndSimulationNeedTheTokenAndTheHostsOwnAddress) {
  InProcessApp running(fixture_spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  HeadlessClient client = running.client();
  const std::string token = running.app().token();
  const std::string origin = running.app().origin();
  const std::string port = std::to_string(running.app().port());
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::pair<std::string, std::string> bearer{"Authorization", "Bearer " + token};

  struct Case {
    const char* name;
    const char* method;
    std::string path;
    Headers headers;
    int status;
  };
  const Case cases[] = {
      {"a page needs no token", "GET", "/", {}, 200},
      {"nor does a file", "GET", "/assets/app.js", {}, 200},
      {"a command without the token", "POST", "/ipc/x", {}, 401},
      {"a command with another token",
       "POST",
       "/ipc/x",
       {{"Authorization", "Bearer " + std::string(64, '0')}},
       401},
      {"a command with the token", "POST", "/ipc/x", {bearer}, 404},
      {"a cookie is no token", "POST", "/ipc/x", {{"Cookie", "larkwell-token=" + token}}, 401},
      {"a command's token only in the address", "POST", "/ipc/x?token=" + token, {}, 401},
      {"simulation without the token", "GET", "/host/windows", {}, 401},
      {"simulation with the token in the address", "GET", "/host/windows?token=" + token, {}, 200},
      {"another token in the address", "GET", "/host/windows?token=x" + token, {}, 401},
      {"events without the token", "GET", "/events/x", {}, 401},
      {"own origin", "POST", "/ipc/x", {bearer, {"Origin", origin}}, 404},
      {"another origin", "POST", "/ipc/x", {bearer, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"an opaque origin, even for a page", "GET", "/", {{"Origin", "null"}}, 403},
      {"another name for this address", "GET", "/", {{"Host", "rebound.example:" + port}}, 403},
      {"localhost is another name", "POST", "/ipc/x", {bearer, {"Host", "localhost:" + port}}, 403},
      {"another port", "POST", "/ipc/x", {bearer, {"Host", "127.0.0.1:1"}}, 403},
  };
  for (const Case& c : cases) {
    HttpAnswer answer =
        client.request(c.method, c.path, c.method == std::string("POST") ? "{}" : "", c.headers);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.header("Set-Cookie"), "") << c.name;
  }

  // A page opened with its token is answered as it is: no cookie, no redirect, and so no address
  // of another site to be sent to.
  for (const std::string& path :
       {"/?window=floating&token=" + token, "//elsewhere.example/x?token=" + token}) {
    HttpAnswer page = client.request("GET", path, "", {});
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.header("Location"), "") << path;
    EXPECT_EQ(page.header("Set-Cookie"), "") << path;
  }
}

TEST_F(HeadlessHostTest, ABodyLargerThanACommandTakesIsRefusedUnread) {
  AppSpec spec = fixture_spec();
  spec.context.max_command_bytes = 4096;
  spec.context.command_body_limits = {{"upload", {8192, "文件太大"}}};
  std::atomic<int> ran{0};
  spec.invoke = [&](InvokeRequest& r) {
    ++ran;
    r.resolver.resolve(Json(r.args["title"].get<std::string>().size()));
    return true;
  };
  InProcessApp running(std::move(spec));
  HeadlessClient client = running.client();

  EXPECT_EQ(client.invoke("create", {{"title", std::string(4000, 'a')}}).body, Json(4000));
  HttpAnswer refused = client.invoke("create", {{"title", std::string(5000, 'a')}});
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, Json("the request body is larger than the 4096 bytes a command takes"));
  EXPECT_EQ(ran.load(), 1);
  // A command with a limit of its own: more than the others take, refused past it in its own words.
  EXPECT_EQ(client.invoke("upload", {{"title", std::string(8000, 'a')}}).body, Json(8000));
  HttpAnswer too_large = client.invoke("upload", {{"title", std::string(8200, 'a')}});
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.body, Json("文件太大"));
  EXPECT_EQ(ran.load(), 2);
}

// The process's peak resident memory so far.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

TEST_F(HeadlessHostTest, ABodyOverWhatACommandTakesIsRefusedHoweverItIsFramed) {
  AppSpec spec = fixture_spec();
  spec.context.max_command_bytes = 4096;
  std::atomic<int> ran{0};
  spec.invoke = [&](InvokeRequest& r) {
    ++ran;
    r.resolver.resolve(Json(r.args["title"].get<std::string>().size()));
    return true;
  };
  InProcessApp running(std::move(spec));
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(running.app().port()) + "\r\n";
  const std::string auth = "Authorization: Bearer " + running.app().token() + "\r\n";
  const std::string big = Json{{"title", std::string(5000, 'a')}}.dump();
  const std::string fits = Json{{"title", std::string(4000, 'a')}}.dump();
  const std::string clip = Json{{"text", std::string(5000, 'a')}}.dump();
  const std::string te = "Transfer-Encoding: chunked\r\n";

  struct Case {
    const char* name;
    std::string request;
    bool half_close;  // the body ends with the connection, having no length
    int status;
  };
  const Case cases[] = {
      {"one chunk", "POST /ipc/create HTTP/1.1\r\n" + host + auth + te + "\r\n" + chunked(big, 8192), false,
       413},
      {"small chunks", "POST /ipc/create HTTP/1.1\r\n" + host + auth + te + "\r\n" + chunked(big, 100), false,
       413},
      // Framed twice: refused before the body is read at all.
      {"chunked beside a small length",
       "POST /ipc/create HTTP/1.1\r\n" + host + auth + te + "Content-Length: 10\r\n\r\n" + chunked(big, 1000),
       false, 400},
      {"a chunked clipboard",
       "PUT /host/clipboard HTTP/1.1\r\n" + host + auth + te + "\r\n" + chunked(clip, 1000), false, 413},
      {"a body without a length", "POST /ipc/create HTTP/1.1\r\n" + host + auth + "\r\n" + big, true, 413},
      {"a chunked body that fits",
       "POST /ipc/create HTTP/1.1\r\n" + host + auth + te + "Connection: close\r\n\r\n" + chunked(fits, 100),
       false, 200},
  };
  for (const Case& c : cases) {
    RawConnection connection(running.app().port());
    ASSERT_TRUE(connection.connected()) << c.name;
    connection.send(c.request);
    if (c.half_close) connection.end_sending();
    const std::string answer =
        connection.read_until_closed(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(answer_status(answer), c.status) << c.name << ": " << answer.substr(0, 200);
    if (c.status == 413) {
      EXPECT_NE(answer.find("the request body is larger than the 4096 bytes a command takes"),
                std::string::npos)
          << c.name;
    }
  }
  EXPECT_EQ(ran.load(), 1);

  // The figure of the probe: memory after a chunked body of 200 MB was offered.
  const long before = peak_resident_kib();
  {
    RawConnection connection(running.app().port());
    ASSERT_TRUE(connection.connected());
    connection.send("POST /ipc/create HTTP/1.1\r\n" + host + auth + te + "\r\n");
    const std::string chunk = "100000\r\n" + std::string(1 << 20, 'a') + "\r\n";
    int sent = 0;
    while (sent < 200 && connection.send(chunk)) ++sent;
    const std::string answer =
        connection.read_until_closed(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(answer_status(answer), 413);
    std::printf(
        "a chunked 200 MB body: %d MB taken by the socket before the refusal; peak resident %ld KiB before, "
        "%ld KiB after\n",
        sent, before, peak_resident_kib());
  }
  EXPECT_EQ(ran.load(), 1);
}

TEST_F(HeadlessHostTest, ARequestNamingItsHostOrOriginTwiceIsRefused) {
  InProcessApp running(fixture_spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  const std::string own_host = "Host: 127.0.0.1:" + std::to_string(running.app().port()) + "\r\n";
  const std::string own_origin = "Origin: " + running.app().origin() + "\r\n";
  const std::string auth = "Authorization: Bearer " + running.app().token() + "\r\n";
  struct Case {
    const char* name;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"one of each", own_host + own_origin, 404},
      {"the own host twice", own_host + own_host, 400},
      {"another host second", own_host + "Host: rebound.example\r\n", 400},
      {"another host first", "Host: rebound.example\r\n" + own_host, 400},
      {"the own origin twice", own_host + own_origin + own_origin, 400},
      {"another origin second", own_host + own_origin + "Origin: http://elsewhere.example\r\n", 400},
  };
  for (const Case& c : cases) {
    RawConnection connection(running.app().port());
    ASSERT_TRUE(connection.connected()) << c.name;
    connection.send("POST /ipc/x HTTP/1.1\r\n" + c.headers + auth +
                    "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    const std::string answer =
        connection.read_until_closed(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(answer_status(answer), c.status) << c.name << ": " << answer.substr(0, 200);
  }
}

// Slow peers of the own user hold none of what a command needs: the figure is the time a command
// waits with them open.
TEST_F(HeadlessHostTest, ACommandIsAnsweredWhileManySlowConnectionsAreOpen) {
  AppSpec spec = fixture_spec();
  spec.invoke = [](InvokeRequest& r) {
    r.resolver.resolve(Json("pong"));
    return true;
  };
  InProcessApp running(std::move(spec));
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(running.app().port()) + "\r\n";
  const std::string auth = "Authorization: Bearer " + running.app().token() + "\r\n";
  constexpr int kConnections = 200;
  struct Case {
    const char* name;
    std::string sent;      // what each connection sends, and then nothing more for now
    std::string answered;  // what each one has back before the command is sent, if anything
  };
  const Case cases[] = {
      {"trickled heads", "POST /ipc/ping HTTP/1.1\r\nHo", ""},
      {"slow bodies",
       "POST /ipc/ping HTTP/1.1\r\n" + host + auth + "Content-Length: 1000\r\n\r\n{\"a\":", ""},
      {"open event streams", "GET /events?window=main HTTP/1.1\r\n" + host + auth + "\r\n", ": connected"},
  };
  HeadlessClient client = running.client();
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kConnections; ++i) {
      slow.push_back(std::make_unique<RawConnection>(running.app().port()));
      ASSERT_TRUE(slow.back()->connected()) << c.name;
      slow.back()->send(c.sent);
    }
    if (!c.answered.empty()) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int open = 0;
      for (auto& s : slow)
        open += s->read_until_seen(c.answered, until).find(c.answered) != std::string::npos;
      ASSERT_EQ(open, kConnections) << c.name;
    }
    // The first command may meet the host still taking the new connections; the next ones show
    // it with all of them open.
    std::string waits;
    for (int round = 0; round < 3; ++round) {
      const auto start = std::chrono::steady_clock::now();
      HttpAnswer answer = client.invoke("ping");
      const auto waited =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      EXPECT_EQ(answer.status, 200) << c.name;
      EXPECT_EQ(answer.body, Json("pong")) << c.name;
      char figure[32];
      std::snprintf(figure, sizeof figure, "%s%.1f ms", round ? ", " : "", waited.count() / 1000.0);
      waits += figure;
    }
    std::printf("%d %s open: commands answered in %s\n", kConnections, c.name, waits.c_str());
  }
}

// A user may only reach a loopback host as root can make another one.
TEST_F(HeadlessHostTest, AnotherLocalUserIsNotServedNorCanTieUpTheHost) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to open connections as another user";
  InProcessApp running(fixture_spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  const std::uint16_t port = running.app().port();

  // More slow connections than the host has workers, each with one byte of a request head sent.
  constexpr int kConnections = 500;
  int report[2], release[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    ::close(release[1]);
    // Only this thread exists in the child: drop to nobody directly.
    if (::syscall(SYS_setgid, 65534) != 0 || ::syscall(SYS_setuid, 65534) != 0) ::_exit(2);
    static int socks[kConnections];
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int& s : socks) {
      s = ::socket(AF_INET, SOCK_STREAM, 0);
      if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(3);
      (void)::write(s, "G", 1);
    }
    // Each one is closed by the host without an answer.
    int closed = 0;
    for (int s : socks) {
      pollfd p{s, POLLIN, 0};
      char byte;
      if (::poll(&p, 1, 120000) == 1 && ::read(s, &byte, 1) <= 0) ++closed;
    }
    (void)::write(report[1], &closed, sizeof closed);
    // Stay until the own user's request has been answered.
    char done;
    (void)::read(release[0], &done, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(release[0]);
  int closed = -1;
  ASSERT_EQ(::read(report[0], &closed, sizeof closed), static_cast<ssize_t>(sizeof closed));
  EXPECT_EQ(closed, kConnections);
  HeadlessClient client = running.client();
  EXPECT_EQ(client.get("/host/windows").status, 200);
  ::close(report[0]);
  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(HeadlessHostTest, ALoopbackPeerIsTheUserWhoOpenedIt) {
  InProcessApp running(fixture_spec());
  RawConnection connection(running.app().port());
  ASSERT_TRUE(connection.connected());
  // Answered, so the host holds its end: a socket no process holds yet (or any more) is nobody's.
  connection.send("GET /assets/app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(running.app().port()) +
                  "\r\n\r\n");
  connection.read_until_seen("console.log(1)", std::chrono::steady_clock::now() + std::chrono::seconds(60));
  // The connecting end, seen from this process: its peer is the host, opened by this same user.
  EXPECT_EQ(loopback_peer_uid(connection.fd()), std::optional<uid_t>(::geteuid()));
}

// A page calls every command over one kept connection: the host answers all of them on it, not
// only the first few, and keeps it open after each.
TEST_F(HeadlessHostTest, AKeptConnectionServesEveryRequest) {
  InProcessApp running(fixture_spec());
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(running.app().port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request =
      "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(running.app().port()) + "\r\n\r\n";
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("request " + std::to_string(round));
    ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // The head, then as many body bytes as it announces.
    std::string got;
    std::size_t head_end = std::string::npos;
    char block[4096];
    while ((head_end = got.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(s, block, sizeof block, 0);
      ASSERT_GT(n, 0) << "closed after " << round - 1 << " answers";
      got.append(block, static_cast<std::size_t>(n));
    }
    const std::string head = got.substr(0, head_end);
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_EQ(head.find("Connection: close"), std::string::npos) << head;
    const std::size_t length_at = head.find("Content-Length: ");
    ASSERT_NE(length_at, std::string::npos) << head;
    const std::size_t length = std::stoul(head.substr(length_at + 16));
    while (got.size() < head_end + 4 + length) {
      const ssize_t n = ::recv(s, block, sizeof block, 0);
      ASSERT_GT(n, 0);
      got.append(block, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.size(), head_end + 4 + length);
  }
  ::close(s);
}

TEST_F(HeadlessHostTest, PagesCarryThePolicyWithTheHostsAddressAndTheHostMarker) {
  InProcessApp running(fixture_spec());
  HeadlessClient client = running.client();
  const std::string policy = "default-src 'self'; connect-src ipc: " + running.app().origin();

  for (const char* path : {"/", "/index.html?window=floating", "/assets/gone.js"}) {
    HttpAnswer page = client.get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.header("Content-Type"), "text/html") << path;
    EXPECT_EQ(page.header("Content-Security-Policy"), policy) << path;
    EXPECT_NE(page.text.find("<head><meta name=\"larkwell-host\" content=\"headless\">"), std::string::npos)
        << path;
  }
  HttpAnswer script = client.get("/assets/app.js");
  EXPECT_EQ(script.header("Content-Type"), "text/javascript");
  EXPECT_EQ(script.header("Content-Security-Policy"), "");
  EXPECT_EQ(script.text, "console.log(1)");
}

TEST_F(HeadlessHostTest, FilesGoOutAsTheStoredBrotliWhenTheBrowserTakesItAndAsTheyAreOtherwise) {
  struct Case {
    const char* accept_encoding;
    bool brotli;
  };
  const Case cases[] = {
      {"gzip, deflate, br", true}, {"br;q=0.5", true}, {"BR", true},         {"*", true},
      {"gzip;q=1, *;q=0.1", true}, {"", false},        {"gzip", false},      {"br;q=0", false},
      {"br;q=0.000", false},       {"*;q=0", false},   {"br;q=0, *", false}, {"identity", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepts_brotli(c.accept_encoding), c.brotli) << c.accept_encoding;

  InProcessApp running(fixture_spec());
  const Asset* script = running.app().context().assets->find("/assets/app.js");
  ASSERT_NE(script, nullptr);
  // A client that takes the bytes as they come.
  httplib::Client raw("127.0.0.1", running.app().port());
  raw.set_decompress(false);
  auto get = [&](const char* path, const char* accept_encoding) {
    auto answer = raw.Get(
        path, {{"Authorization", "Bearer " + running.app().token()}, {"Accept-Encoding", accept_encoding}});
    EXPECT_TRUE(answer) << path;
    return answer;
  };

  auto stored = get("/assets/app.js", "gzip, deflate, br");
  EXPECT_EQ(stored->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(stored->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(stored->body, std::string(reinterpret_cast<const char*>(script->brotli), script->brotli_size))
      << "the stored bytes, not compressed again";
  auto plain = get("/assets/app.js", "gzip, deflate");
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "") << "the HTTP library compresses nothing";
  EXPECT_EQ(plain->body, "console.log(1)");
  EXPECT_EQ(plain->get_header_value("Content-Length"), "14");
  auto page = get("/", "gzip, deflate, br");
  EXPECT_EQ(page->get_header_value("Content-Encoding"), "") << "the page carries the host's marker";
  EXPECT_NE(page->body.find("<meta name=\"larkwell-host\" content=\"headless\">"), std::string::npos);
}

TEST_F(HeadlessHostTest, CommandsAreDeliveredOneAtATimeAndAlwaysAnswered) {
  AppSpec spec = fixture_spec();
  // How many commands the handler holds at once, at most.
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<bool> on_window_thread{false};
  spec.invoke = [&](InvokeRequest& r) {
    const int now = ++inside;
    for (int seen = most_inside; now > seen && !most_inside.compare_exchange_weak(seen, now);) {
    }
    // Long enough for callers at once to overlap here, were they let in together.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inside;
    on_window_thread = on_window_thread || r.app->is_window_thread();
    if (r.command == "echo") return r.resolver.resolve({{"args", r.args}, {"window", r.window}}), true;
    if (r.command == "fail") return r.resolver.reject("不行"), true;
    if (r.command == "bytes") return r.resolver.resolve(Json(r.bytes.value_or("none"))), true;
    if (r.command == "text") return r.resolver.resolve_text(R"({"z":[1.50,"\u00e9"], "a":1e2})"), true;
    if (r.command == "later") {
      r.app->run_async_command(std::move(r), [](InvokeRequest& job) { job.resolver.resolve(Json("done")); });
      return true;
    }
    if (r.command == "drop") return true;  // taken, then the resolver goes unanswered
    return false;
  };
  InProcessApp running(std::move(spec));
  HeadlessClient client = running.client();

  HttpAnswer echo = client.invoke("echo", {{"b", 1}, {"a", nullptr}}, "floating");
  EXPECT_EQ(echo.status, 200);
  EXPECT_EQ(echo.body, (Json{{"args", {{"a", nullptr}, {"b", 1}}}, {"window", "floating"}}));
  EXPECT_EQ(
      client.request("POST", "/ipc/echo", "", {{"Authorization", "Bearer " + running.app().token()}}).body,
      (Json{{"args", Json::object()}, {"window", "main"}}));

  HttpAnswer failed = client.invoke("fail");
  EXPECT_EQ(failed.status, 422);
  EXPECT_EQ(failed.body, Json("不行"));
  EXPECT_EQ(client.invoke("later").body, Json("done"));
  HttpAnswer text = client.invoke("text");
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.text, R"({"z":[1.50,"\u00e9"], "a":1e2})") << "a ready text goes out byte for byte";
  EXPECT_EQ(text.header("Content-Type"), "application/json; charset=utf-8");
  HttpAnswer plain = client.request(
      "POST", "/ipc/text", "",
      {{"Authorization", "Bearer " + running.app().token()}, {"Accept-Encoding", "gzip, deflate, br"}});
  EXPECT_EQ(plain.header("Content-Encoding"), "") << "an answer is sent as written, never compressed";
  EXPECT_EQ(plain.text, text.text);

  HttpAnswer dropped = client.invoke("drop");
  EXPECT_EQ(dropped.status, 500);
  EXPECT_EQ(dropped.body, Json("command drop was dropped without an answer"));

  HttpAnswer unknown = client.invoke("larkwell_nobody_takes_this");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, Json("command larkwell_nobody_takes_this not found"));

  HttpAnswer bytes = client.request(
      "POST", "/ipc/bytes", "\x01\x02",
      {{"Authorization", "Bearer " + running.app().token()}, {"Content-Type", "application/octet-stream"}});
  EXPECT_EQ(bytes.body, Json("\x01\x02"));
  EXPECT_EQ(
      client.request("POST", "/ipc/echo", "{nope", {{"Authorization", "Bearer " + running.app().token()}})
          .status,
      400);

  // Many callers at once still reach the handler one at a time, never on the window thread.
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { EXPECT_EQ(client.invoke("echo").status, 200); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(most_inside, 1);
  EXPECT_FALSE(on_window_thread);
}

TEST_F(HeadlessHostTest, FrameworkOperationsRunOnlyWithinTheCallersGrants) {
  InProcessApp running(fixture_spec());
  HeadlessClient client = running.client();

  EXPECT_EQ(client.invoke("framework:window.set_size", {{"width", 300}, {"height", 500}}, "main").status,
            200);
  EXPECT_EQ(window_record(client, "main")["size"], (Json{{"width", 300}, {"height", 500}}));
  // The configured minimum holds.
  client.invoke("framework:window.set_size", {{"width", 100}, {"height", 100}}, "main");
  EXPECT_EQ(window_record(client, "main")["size"], (Json{{"width", 200}, {"height", 240}}));

  HttpAnswer refused =
      client.invoke("framework:window.set_size", {{"width", 300}, {"height", 500}}, "selection-toolbar");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, Json("window.set_size not allowed for window selection-toolbar"));
  EXPECT_EQ(window_record(client, "selection-toolbar")["size"], (Json{{"width", 800}, {"height", 600}}));

  struct Case {
    const char* window;
    const char* op;
    Json args;
    int status;
  };
  const Case cases[] = {
      {"selection-toolbar", "framework:window.start_dragging", Json::object(), 200},
      {"selection-toolbar", "framework:window.hide", Json::object(), 403},
      {"selection-toolbar", "framework:window.inner_size", Json::object(), 403},
      {"floating", "framework:window.inner_size", Json::object(), 200},
      {"floating", "framework:window.hide", Json::object(), 403},
      {"selection-card", "framework:event.emit", {{"event", "x"}}, 403},
      {"main", "framework:window.fly", Json::object(), 404},
      {"main", "framework:window.set_size", {{"width", 1}}, 422},
      {"main", "framework:app.version", Json::object(), 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.invoke(c.op, c.args, c.window).status, c.status) << c.window << " " << c.op;
  }
  EXPECT_EQ(
      client.invoke("framework:window.set_size", {{"width", 1}}, "main").body,
      Json("invalid args `height` for command `framework:window.set_size`: command framework:window.set_size "
           "missing required key height"));
  EXPECT_EQ(client.invoke("framework:app.version").body, Json("1.2.3"));
  EXPECT_EQ(client.invoke("framework:window.inner_size", Json::object(), "floating").body,
            (Json{{"width", 800.0}, {"height", 600.0}}));
}

// A length no window can have is refused, not stored cut to 32 bits; the window keeps its size.
TEST_F(HeadlessHostTest, AWindowLengthBeyondAWindowsRangeIsRefused) {
  InProcessApp running(fixture_spec());
  HeadlessClient client = running.client();
  ASSERT_EQ(client.invoke("framework:window.set_size", {{"width", 300}, {"height", 500}}, "main").status,
            200);
  struct Case {
    const char* name;
    const char* op;
    Json args;
    int status;
  };
  const Case cases[] = {
      {"2^53 + 1", "framework:window.set_size", {{"width", 9007199254740993ull}, {"height", 500}}, 422},
      {"2^64", "framework:window.set_size", {{"width", 18446744073709551616.0}, {"height", 500}}, 422},
      {"1e308", "framework:window.set_size", {{"width", 300}, {"height", 1e308}}, 422},
      {"below 0", "framework:window.set_size", {{"width", -1}, {"height", 500}}, 422},
      {"one past the longest side", "framework:window.set_size", {{"width", 32768}, {"height", 500}}, 422},
      {"the longest side", "framework:window.set_size", {{"width", 32767}, {"height", 500}}, 200},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = client.invoke(c.op, c.args, "main");
    EXPECT_EQ(answer.status, c.status) << c.name;
    if (c.status == 422) {
      EXPECT_NE(answer.body.get<std::string>().find("expected a window length of 0 to 32767 pixels"),
                std::string::npos)
          << c.name << ": " << answer.body.dump();
      EXPECT_EQ(window_record(client, "main")["size"], (Json{{"width", 300}, {"height", 500}})) << c.name;
    }
  }
  EXPECT_EQ(window_record(client, "main")["size"], (Json{{"width", 32767}, {"height", 500}}));
}

TEST_F(HeadlessHostTest, EventsReachTheWindowsTheyAreSentTo) {
  InProcessApp running(fixture_spec());
  HeadlessClient client = running.client();
  auto floating = client.events("floating");
  auto main = client.events("main");
  ASSERT_TRUE(floating->connected());
  ASSERT_TRUE(main->connected());

  ASSERT_TRUE(running.app().emit_to("main", "only-main", Json(1)).ok());
  ASSERT_TRUE(running.app().emit("to-all", {{"k", "值"}}).ok());
  EXPECT_EQ(client
                .invoke("framework:event.emit_to",
                        {{"target", "floating"}, {"event", "from-page"}, {"payload", nullptr}})
                .status,
            200);

  auto first = floating->next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, "to-all");
  EXPECT_EQ(first->second, (Json{{"k", "值"}}));
  auto second = floating->next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, "from-page");
  EXPECT_EQ(main->next()->first, "only-main");
  EXPECT_EQ(main->next()->first, "to-all");
  EXPECT_FALSE(main->next(std::chrono::milliseconds(100)));

  EXPECT_FALSE(running.app().emit("bad\nname", nullptr).ok());

  auto stranger = client.events("selection-card");
  EXPECT_FALSE(stranger->connected());  // ends at the refusal
  EXPECT_EQ(stranger->status(), 403);
}

TEST_F(HeadlessHostTest, TheUsersCloseAndMoveGoThroughTheWindowEventHandler) {
  AppSpec spec = fixture_spec();
  std::mutex events_mutex;
  std::vector<std::string> events;
  spec.on_window_event = [&](Window& w, WindowEvent& e) {
    EXPECT_TRUE(w.app().is_window_thread());
    std::lock_guard lock(events_mutex);
    if (e.kind() == WindowEventKind::close_requested) {
      events.push_back("close " + w.label());
      if (w.label() == "main") {
        e.prevent_close();
        (void)w.hide();
      }
    }
    if (e.kind() == WindowEventKind::moved) {
      events.push_back("moved " + w.label() + " " + std::to_string(e.position.x) + "," +
                       std::to_string(e.position.y));
    }
    if (e.kind() == WindowEventKind::destroyed) events.push_back("destroyed " + w.label());
  };
  InProcessApp running(std::move(spec));
  HeadlessClient client = running.client();

  EXPECT_EQ(client.post("/host/move", {{"window", "main"}, {"x", 40}, {"y", -5}}).status, 200);
  EXPECT_EQ(window_record(client, "main")["position"], (Json{{"x", 40}, {"y", -5}}));
  EXPECT_EQ(client.post("/host/close", {{"window", "main"}}).status, 200);
  Json main = window_record(client, "main");
  ASSERT_FALSE(main.is_null()) << "a refused close keeps the window";
  EXPECT_EQ(main["visible"], false);

  EXPECT_EQ(client.post("/host/close", {{"window", "floating"}}).status, 200);
  EXPECT_TRUE(window_record(client, "floating").is_null());
  EXPECT_EQ(client.post("/host/close", {{"window", "floating"}}).status, 404);

  std::lock_guard lock(events_mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"moved main 40,-5", "close main", "close floating",
                                              "destroyed floating"}));
}

TEST_F(HeadlessHostTest, NotificationsAndTrayArePlayedThroughTheSimulation) {
  InProcessApp running(fixture_spec());
  HeadlessClient client = running.client();
  HeadlessApp& app = running.app();

  std::promise<std::string> pressed;
  auto id = app.notifications().show({"提醒", "正文", {{"done", "完成"}, {"later", "稍后"}}},
                                     [&](const std::string& action) { pressed.set_value(action); });
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(
      client.get("/host/notifications").body,
      (Json::array({{{"id", *id},
                     {"title", "提醒"},
                     {"body", "正文"},
                     {"actions", {{{"id", "done"}, {"label", "完成"}}, {{"id", "later"}, {"label", "稍后"}}}},
                     {"open", true}}})));
  EXPECT_EQ(client.post("/host/notification", {{"id", *id}, {"action", "later"}}).status, 200);
  EXPECT_EQ(pressed.get_future().get(), "later");
  // The button answered it: it is down, and a press that comes again reaches nobody (the promise
  // would be set twice).
  EXPECT_EQ(client.get("/host/notifications").body[0]["open"], false);
  EXPECT_EQ(client.post("/host/notification", {{"id", *id}, {"action", "done"}}).status, 200);
  EXPECT_EQ(client.post("/host/notification", {{"id", 999}, {"action", "default"}}).status, 404);

  EXPECT_TRUE(client.get("/host/tray").body.is_null());
  std::promise<bool> clicked_on_window_thread;
  Image icon{2, 2, std::vector<std::uint8_t>(16, 255)};
  ASSERT_TRUE(app.tray()
                  .create({icon,
                           "Fixture",
                           {},
                           [&](const TrayEvent& e) {
                             if (e.kind == TrayEventKind::left_up)
                               clicked_on_window_thread.set_value(app.is_window_thread());
                           }})
                  .ok());
  EXPECT_EQ(client.get("/host/tray").body,
            (Json{{"tooltip", "Fixture"}, {"icon", {{"width", 2}, {"height", 2}}}, {"menu", Json::array()}}));
  EXPECT_EQ(client.post("/host/tray", {{"event", "left-up"}}).status, 200);
  EXPECT_TRUE(clicked_on_window_thread.get_future().get());
  EXPECT_EQ(client.post("/host/tray", {{"event", "wiggle"}}).status, 400);
}

TEST_F(HeadlessHostTest, WindowThreadWorkRunsInlineThereAndWaitsElsewhere) {
  AppSpec spec = fixture_spec();
  std::optional<bool> inline_during_setup;
  spec.setup = [&](App& app) {
    // Set-up runs on the window thread before the loop: work for it must run at once.
    inline_during_setup = app.run_on_window_thread([&app] { return app.is_window_thread(); });
    return Status{};
  };
  InProcessApp running(std::move(spec));
  ASSERT_TRUE(inline_during_setup.has_value());
  EXPECT_TRUE(*inline_during_setup);
  auto from_outside = running.app().run_on_window_thread([&] { return running.app().is_window_thread(); });
  ASSERT_TRUE(from_outside);
  EXPECT_TRUE(*from_outside);
  running.stop();
  EXPECT_FALSE(running.app().run_on_window_thread([] { return 1; }).has_value())
      << "a finished loop drops the work";
}

TEST_F(HeadlessHostTest, AWaitForTheWindowThreadUnderAStateLockIsRefusedInsteadOfHanging) {
  InProcessApp running(fixture_spec());
  PoisonMutex<int> state;
  auto held = state.lock();
  // The window thread now waits for the lock, as the close handler waits for the store's.
  ASSERT_TRUE(running.app().post([&] { (void)state.lock(); }));
  EXPECT_FALSE(running.app().run_on_window_thread([] { return 1; }).has_value());
  EXPECT_FALSE(running.app().window("main")->show().ok()) << "a window operation waits for it on the desktop";
  held.reset();
  EXPECT_EQ(running.app().run_on_window_thread([] { return 1; }), std::optional<int>(1));
  EXPECT_TRUE(running.app().window("main")->show().ok());
}

TEST_F(HeadlessHostTest, TheRunEventHandlerMayRefuseAnExit) {
  AppSpec spec = fixture_spec();
  std::atomic<int> refusals{0};
  std::atomic<bool> saw_final{false};
  spec.on_run_event = [&](App&, RunEvent& e) {
    if (e.kind() == RunEventKind::exit_requested && refusals.fetch_add(1) == 0) e.prevent_exit();
    if (e.kind() == RunEventKind::exit) saw_final = true;
  };
  InProcessApp running(std::move(spec));
  running.app().request_exit(3);
  EXPECT_TRUE(running.app().run_on_window_thread([] {}));  // still alive after the refusal
  EXPECT_FALSE(saw_final);
  EXPECT_EQ(running.stop(7), 7);
  EXPECT_TRUE(saw_final);
}

TEST_F(HeadlessHostTest, DialogsAreAnsweredThroughTheSimulation) {
  InProcessApp running(fixture_spec());
  HeadlessClient client = running.client();
  Dialogs& dialogs = running.app().dialogs();

  // Refused answers queue nothing, not even the good ones before them.
  for (const Json& refused :
       {Json{{"answers", {{{"path", "/a"}}, {{"path", ""}}}}}, Json{{"answers", {{{"cancel", false}}}}},
        Json{{"answers", {{{"path", "/a"}, {"cancel", true}}}}},
        Json{{"answers", {{{"paths", Json::array()}}}}}, Json{{"answers", {{{"button", 1}}}}},
        Json{{"answers", {{{"choose", "/a"}}}}}, Json{{"answer", Json::array()}}}) {
    EXPECT_EQ(client.post("/host/dialog-answers", refused).status, 400) << refused.dump();
  }
  EXPECT_EQ(client
                .post("/host/dialog-answers", {{"answers",
                                                {{{"path", "/home/u/备份.zip"}},
                                                 {{"cancel", true}},
                                                 {{"paths", {"/x", "/y"}}},
                                                 {{"button", "ok"}}}}})
                .status,
            200);

  FileDialogOptions save{"导出", {{"备份", {"zip"}}}, std::filesystem::path("/home/u"), "a.zip"};
  EXPECT_EQ(dialogs.save_file(save), std::filesystem::path("/home/u/备份.zip"));
  EXPECT_EQ(dialogs.pick_file({"导入", {}, std::nullopt, ""}), std::nullopt);
  EXPECT_EQ(dialogs.pick_folder({"文件夹", {}, std::nullopt, ""}), std::filesystem::path("/x"));
  EXPECT_TRUE(dialogs.confirm({"确认", "替换当前任务？", MessageLevel::warning}));
  // Nothing queued any more: cancelled.
  EXPECT_FALSE(dialogs.confirm({"确认", "再来一次？", MessageLevel::info}));
  EXPECT_EQ(dialogs.save_file(save), std::nullopt);

  const Json asked = client.get("/host/dialogs").body;
  ASSERT_EQ(asked.size(), 6u) << asked.dump();
  EXPECT_EQ(asked[0], (Json{{"kind", "save-file"},
                            {"title", "导出"},
                            {"filters", {{{"name", "备份"}, {"extensions", {"zip"}}}}},
                            {"proposedName", "a.zip"},
                            {"startFolder", "/home/u"}}));
  EXPECT_EQ(asked[1], (Json{{"kind", "pick-file"},
                            {"title", "导入"},
                            {"filters", Json::array()},
                            {"proposedName", nullptr},
                            {"startFolder", nullptr}}));
  EXPECT_EQ(asked[2]["kind"], "pick-folder");
  EXPECT_EQ(asked[3], (Json{{"kind", "confirm"},
                            {"title", "确认"},
                            {"filters", Json::array()},
                            {"proposedName", nullptr},
                            {"startFolder", nullptr},
                            {"text", "替换当前任务？"},
                            {"level", "warning"}}));
}

TEST_F(HeadlessHostTest, AFailedSetUpBuildsNothing) {
  AppSpec spec = fixture_spec();
  spec.setup = [](App&) -> Status { return fail("no data folder"); };
  InProcessApp running(std::move(spec));
  EXPECT_FALSE(running.build_result().ok());
  EXPECT_EQ(running.build_result().message(), "no data folder");
}

TEST_F(HeadlessHostTest, AnnouncesItselfOnceReady) {
  std::FILE* out = std::tmpfile();
  HeadlessOptions options;
  options.ready_stream = out;
  {
    InProcessApp running(fixture_spec(), options);
    std::rewind(out);
    char line[512] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, out));
    Json ready = Json::parse(line);
    EXPECT_EQ(ready["host"], "headless");
    EXPECT_EQ(ready["url"], running.app().url());
    EXPECT_EQ(ready["token"].get<std::string>().size(), 64u);
    const auto file = home.root() / "runtime" / "larkwell" / "headless-host.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions(), std::filesystem::perms::owner_all);
  }
  std::fclose(out);
  EXPECT_FALSE(std::filesystem::exists(home.root() / "runtime" / "larkwell" / "headless-host.json"));
}

}  // namespace
}  // namespace larkwell::platform
