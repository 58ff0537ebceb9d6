#pragma once
// An HTTPS server on 127.0.0.1 for tests of the program's service clients: answers scripted per
// path (status, headers, body), or computed by a handler that keeps state; answers that stall
// before their head or in the middle of their body, that declare a Content-Length they do not
// keep, or that are larger than any cap; and a log of every request as it arrived (method, raw
// target, path, headers, body). The log lives in memory only.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testing/test_ca.h"

namespace larkwell::testing {

struct ScriptedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/json";
  // A Content-Length larger than the body: the body is sent, then the connection closes.
  std::optional<std::size_t> declared_length;
  // Sends this many bytes of the body, then holds the connection until the server is released.
  std::optional<std::size_t> stall_after_bytes;
  // Holds the request before anything of the answer is sent, until the server is released.
  bool stall_before_head = false;
  // Sent in chunks of 16 KiB without a Content-Length.
  bool chunked = false;

  static ScriptedAnswer json(int status, std::string body) {
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
  }
};

struct LoggedRequest {
  std::string method;
  std::string target;  // as sent on the request line
  std::string path;    // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

using Handler = std::function<ScriptedAnswer(const LoggedRequest&)>;

class LoopbackHttpsServer {
 public:
  // Serves with `certificate` (by default one of a fresh authority, whose pem() the test trusts).
  explicit LoopbackHttpsServer(const TestCertificate& certificate);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string origin() const;

  // Every request to `path` gets this answer (until scripted again).
  void script(const std::string& path, ScriptedAnswer answer);
  // The next request to `path` gets this answer; queued answers come before the standing one.
  void script_once(const std::string& path, ScriptedAnswer answer);
  // Drops every scripted answer, standing and queued, that no request has taken yet.
  void clear_scripts();
  // Requests to `path` are answered by `handler` when nothing is scripted for it.
  void route(const std::string& path, Handler handler);
  // Requests to no known path: by default 404 with {"error":"not_found"}.
  void set_fallback(Handler handler);

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(const std::string& path) const;
  void clear_log();
  // Waits until `count` requests have arrived (or the deadline passed); true when they did.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;

  // Lets every stalled answer go: a stall before the head then sends its answer, a stall in the
  // body closes the connection.
  void release_stalls();

  struct Impl;

 private:
  ScriptedAnswer answer_for(const LoggedRequest& request);

  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// A time-out for an answer that stalls after its head: eight times what `exchange` (one whole
// exchange with the same server, made just before) took, and at least 3 s, so that the head still
// arrives in time on a loaded machine.
std::chrono::milliseconds time_out_past_the_head(const std::function<void()>& exchange);

}  // namespace larkwell::testing
