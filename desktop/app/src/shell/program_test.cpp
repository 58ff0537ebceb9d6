// The real larkwell-desktop, started as a child process with a private HOME and XDG folders.
#include "shell/program.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/headless/headless_client.h"
#include "sqlite/connection.h"
#include "test_support/platform_test_env.h"
#include "test_support/program_run.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

using platform::Json;
using test::ProgramRun;

struct AnnouncedReady {
  std::uint16_t port = 0;
  std::string token;
  std::string url;
};

std::optional<AnnouncedReady> read_announced_ready(ProgramRun& program) {
  auto line = program.read_line();
  if (!line) return std::nullopt;
  Json j = Json::parse(*line);
  AnnouncedReady r;
  r.url = j["url"];
  r.token = j["token"];
  r.port = static_cast<std::uint16_t>(std::stoi(r.url.substr(r.url.rfind(':') + 1)));
  EXPECT_EQ(*line, "{\"host\":\"headless\",\"url\":\"" + r.url + "\",\"token\":\"" + r.token + "\"}");
  return r;
}

class ProgramTest : public ::testing::Test {
 protected:
  platform::test::TempHome home;
  std::string root = home.root().string() + "/p";
  std::map<std::string, std::string> env = test::program_env(root);
};

TEST_F(ProgramTest, StartsHeadlessAndServesEveryWindowKind) {
  ProgramRun program({test::desktop_program()}, env);
  auto ready = read_announced_ready(program);
  ASSERT_TRUE(ready) << program.error_output();
  EXPECT_EQ(ready->url, "http://127.0.0.1:" + std::to_string(ready->port) + "/");
  EXPECT_EQ(ready->token.size(), 64u);

  const std::string file = root + "/runtime/larkwell/headless-host.json";
  EXPECT_EQ(Json::parse(test::read_file(file))["token"], ready->token);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  platform::HeadlessClient client(ready->port, ready->token);
  const std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
      "media-src 'self' blob:; font-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; "
      "connect-src ipc: http://127.0.0.1:" +
      std::to_string(ready->port);
  std::string script;
  for (const char* kind : {"", "?window=floating", "?window=context-menu", "?window=selection-toolbar",
                           "?window=selection-card"}) {
    auto page = client.get(std::string("/index.html") + kind);
    EXPECT_EQ(page.status, 200) << kind;
    EXPECT_EQ(page.header("Content-Security-Policy"), policy) << kind;
    EXPECT_NE(page.text.find("<title>Larkwell 待办</title>"), std::string::npos) << kind;
    auto at = page.text.find("/assets/index-");
    ASSERT_NE(at, std::string::npos);
    script = page.text.substr(at, page.text.find('"', at) - at);
  }
  EXPECT_EQ(client.get(script).header("Content-Type"), "text/javascript");
  auto fallback = client.get("/assets/index-stale.js");
  EXPECT_EQ(fallback.header("Content-Type"), "text/html");
  EXPECT_EQ(fallback.header("Content-Security-Policy"), policy);

  // The pages hold no secret; what acts needs the token.
  EXPECT_EQ(client.request("GET", "/", "", {}).status, 200);
  EXPECT_EQ(client.request("POST", "/ipc/larkwell_semantic_status", "{}", {}).status, 401);
  auto other_origin =
      client.request("POST", "/ipc/larkwell_semantic_status", "{}",
                     {{"Authorization", "Bearer " + ready->token}, {"Origin", "http://evil.example"}});
  EXPECT_EQ(other_origin.status, 403);

  // A selection window's page may not resize itself; the main window's may.
  EXPECT_EQ(client.invoke("framework:window.set_size", {{"width", 300}, {"height", 400}}, "selection-toolbar")
                .status,
            403);
  EXPECT_EQ(client.invoke("framework:window.set_size", {{"width", 300}, {"height", 400}}, "main").status,
            200);

  program.terminate();
  EXPECT_EQ(program.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));

  // The store was created in the empty data folder, at the current schema version.
  auto db =
      sqlite::Connection::open(root + "/data/com.ostrel.todo/data/larkwell.sqlite", SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_EQ(*db->user_version(), 16);
}

// The program as a person gets it (the test command runs the tests named AsShipped against the
// shipped build too): it announces itself, creates and lists a task, and each signal that ends a
// program ends it as a request to exit: code 0, with its clean-up (the host file and the
// single-instance socket gone). No thread of it leaves those signals unblocked, or the kernel
// would hand one to that thread and its default action would end the program on the spot.
TEST_F(ProgramTest, AsShippedCreatesListsAndEndsCleanlyAtEachTerminationSignal) {
  const std::string host_file = root + "/runtime/larkwell/headless-host.json";
  const std::string socket = root + "/runtime/com.ostrel.todo.instance";
  std::size_t created = 0;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ProgramRun program({test::desktop_program()}, env);
    auto ready = read_announced_ready(program);
    ASSERT_TRUE(ready) << program.error_output();
    EXPECT_TRUE(std::filesystem::exists(host_file));
    EXPECT_TRUE(std::filesystem::exists(socket));
    EXPECT_EQ(test::threads_taking_termination_signals(program.pid()), std::vector<std::string>{});

    platform::HeadlessClient client(ready->port, ready->token);
    const Json draft{{"customerName", "王总"},
                     {"title", std::string("报价单 ") + strsignal(signal)},
                     {"note", ""},
                     {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                     {"attachmentPaths", Json::array()}};
    auto made = client.invoke("larkwell_create_task", {{"draft", draft}});
    ASSERT_EQ(made.status, 200) << made.text;
    ++created;
    auto listed = client.invoke("larkwell_list_tasks");
    ASSERT_EQ(listed.status, 200) << listed.text;
    ASSERT_EQ(listed.body.size(), created) << listed.text;
    EXPECT_NE(listed.text.find(draft["title"].get<std::string>()), std::string::npos) << listed.text;
    // The directories' tally, made at the start over the store the last run left, counts the task
    // made right after it.
    auto info = client.invoke("larkwell_app_info");
    ASSERT_EQ(info.status, 200) << info.text;
    EXPECT_EQ(
        info.body["customers"].dump(),
        R"([{"originalName":"王总","displayName":"王总","activeCount":)" + std::to_string(created) + "}]");

    program.send_signal(signal);
    EXPECT_EQ(program.wait(), 0) << program.error_output();
    EXPECT_FALSE(std::filesystem::exists(host_file));
    EXPECT_FALSE(std::filesystem::exists(socket));
  }
}

TEST_F(ProgramTest, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
  ProgramRun first({test::desktop_program()}, env);
  auto ready = read_announced_ready(first);
  ASSERT_TRUE(ready) << first.error_output();
  platform::HeadlessClient client(ready->port, ready->token);
  ASSERT_EQ(client.post("/host/close", {{"window", "main"}}).status, 200);
  ASSERT_EQ(client.invoke("larkwell_main_visible").body, Json(false));

  ProgramRun second({test::desktop_program(), "--some", "argument"}, env);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_FALSE(second.read_line(std::chrono::milliseconds(100))) << "the second start never becomes ready";

  // The first one brings its main window forward (on its own time: the second start has ended
  // once it handed the arguments over).
  Json visible;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((visible = client.invoke("larkwell_main_visible").body) != Json(true) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(visible, Json(true));
}

TEST_F(ProgramTest, AFailedBuildEndsWith101) {
  // The host cannot listen on a port that another program holds.
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  env["LARKWELL_HOST_PORT"] = std::to_string(ntohs(address.sin_port));
  ProgramRun program({test::desktop_program()}, env);
  EXPECT_EQ(program.wait(), 101);
  EXPECT_EQ(program.error_output().rfind("Larkwell 无法启动: ", 0), 0u) << program.error_output();
  EXPECT_FALSE(program.read_line(std::chrono::milliseconds(100)));
  ::close(holder);
}

TEST_F(ProgramTest, ABadPortIsAStartFailure) {
  env["LARKWELL_HOST_PORT"] = "http";
  ProgramRun program({test::desktop_program()}, env);
  EXPECT_EQ(program.wait(), 101);
  EXPECT_NE(program.error_output().find("Larkwell 无法启动"), std::string::npos);
}

TEST_F(ProgramTest, TheOtherRolesEndWithoutAWindow) {
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"--selection-worker"}},
      {{"--selection-worker", "a", "b"}},
      {{"--selection-worker", "/nowhere/tesselcore.so", "1", "2"}},
      {{"--larkwell-safe-exit-v1", "4242"}},
      {{"--other", "--larkwell-safe-exit-v1", "4242"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {test::desktop_program()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun program(args, env);
    EXPECT_EQ(program.wait(), 0) << c.args.front();
    EXPECT_FALSE(program.read_line(std::chrono::milliseconds(50))) << c.args.front();
  }
  EXPECT_FALSE(std::filesystem::exists(root + "/runtime/larkwell/headless-host.json"));
}

TEST_F(ProgramTest, ASafeExitClientHandsItsRequestToTheRunningCopy) {
  ProgramRun first({test::desktop_program()}, env);
  ASSERT_TRUE(read_announced_ready(first)) << first.error_output();
  ProgramRun client({test::desktop_program(), "--larkwell-safe-exit-v1", "4242"}, env);
  EXPECT_EQ(client.wait(), 0);
  first.terminate();
  EXPECT_EQ(first.wait(), 0);
}

}  // namespace
}  // namespace larkwell
