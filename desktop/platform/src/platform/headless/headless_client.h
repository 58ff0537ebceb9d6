#pragma once
// A client of the headless host for tests and tools: commands, simulation endpoints and event
// streams, each request carrying the host's token.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/invoke.h"

namespace httplib {
class Client;
}

namespace larkwell::platform {

struct HttpAnswer {
  int status = 0;  // 0: no answer at all
  Json body;       // the JSON body, or the raw text as a JSON string when it is not JSON
  std::string text;
  std::string header(const std::string& name) const;
  std::vector<std::pair<std::string, std::string>> headers;
};

class HeadlessClient {
 public:
  HeadlessClient(std::uint16_t port, std::string token);
  ~HeadlessClient();

  HttpAnswer invoke(const std::string& command, const Json& args = Json::object(),
                    const std::string& window = "main");
  HttpAnswer get(const std::string& path);
  HttpAnswer post(const std::string& path, const Json& body);
  HttpAnswer put(const std::string& path, const Json& body);
  // A request with exactly these headers (no token unless given).
  HttpAnswer request(const std::string& method, const std::string& path, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers);
  // How long a request waits for more of its answer before it gives up (status 0): 60 s, a
  // deadline for a loaded machine, unless set otherwise.
  void set_answer_wait(std::chrono::seconds wait) { answer_wait_ = wait; }

  class Events {
   public:
    ~Events();
    // The next event within `wait`, as (name, payload). The defaults are deadlines for a loaded
    // machine; a test that proves no more came sends a fence behind them (platform_test_env.h).
    std::optional<std::pair<std::string, Json>> next(
        std::chrono::milliseconds wait = std::chrono::seconds(30));
    // The payload of the next event of that name, passing over the others: a window also hears
    // what is sent to all, and what the program does in the background of its own start.
    std::optional<Json> next_named(std::string_view name);
    bool connected(std::chrono::milliseconds wait = std::chrono::seconds(30));
    int status() const;

   private:
    friend class HeadlessClient;
    Events() = default;
    void feed(const char* data, std::size_t size);
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string buffer_;
    std::deque<std::pair<std::string, Json>> events_;
    bool connected_ = false;
    bool ended_ = false;
    bool stopping_ = false;
    int status_ = 0;
    std::unique_ptr<httplib::Client> client_;
    std::thread thread_;
  };
  // Opens /events?window=<label> and waits until the host has registered it.
  std::unique_ptr<Events> events(const std::string& window);

 private:
  std::uint16_t port_;
  std::string token_;
  std::chrono::seconds answer_wait_{60};
};

}  // namespace larkwell::platform
