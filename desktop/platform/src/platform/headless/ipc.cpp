// POST /ipc/<command>: the body is the argument object (or raw bytes), the caller's window label
// comes in X-Larkwell-Window. The answer waits on this HTTP thread, which routes the command and
// runs its blocking job itself.
#include <httplib.h>

#include <condition_variable>
#include <mutex>

#include "json/command_args.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/routes.h"
#include "platform/worker_pool.h"

namespace larkwell::platform {

namespace {

// What routing and the command hand back to the waiting HTTP thread: the command's blocking job
// once routed, and the one answer (which may come from another thread, later).
struct Exchange {
  std::mutex mutex;
  std::condition_variable cv;
  bool routed = false;
  std::function<void()> job;
  std::optional<std::pair<int, std::string>> answer;

  void reply(int status, std::string text) {
    {
      std::lock_guard lock(mutex);
      if (answer) return;
      answer.emplace(status, std::move(text));
    }
    cv.notify_all();
  }
  void hand_over(std::function<void()> routed_job) {
    {
      std::lock_guard lock(mutex);
      routed = true;
      job = std::move(routed_job);
    }
    cv.notify_all();
  }
};

int status_of(InvokeAnswer::Kind kind) {
  switch (kind) {
    case InvokeAnswer::Kind::ok:
      return 200;
    case InvokeAnswer::Kind::error:
      return 422;
    case InvokeAnswer::Kind::not_allowed:
      return 403;
    case InvokeAnswer::Kind::not_found:
      return 404;
    case InvokeAnswer::Kind::dropped:
      break;
  }
  return 500;
}

}  // namespace

void install_ipc(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Post(R"(/ipc/(.+))", [&app](const httplib::Request& req, httplib::Response& res) {
    InvokeRequest request;
    request.command = req.matches[1];
    request.window = req.get_header_value("X-Larkwell-Window");
    if (request.window.empty()) request.window = "main";
    request.app = &app;
    if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0) {
      request.bytes = req.body;
      request.args = nullptr;
    } else if (!req.body.empty()) {
      // Depth-limited: a deeply nested body must not exhaust the stack of the whole program.
      auto args = json::parse_command_args(req.body);
      if (!args.ok()) return send_error(res, 400, "invalid JSON body: " + args.message());
      request.args = std::move(args).value();
    }

    auto exchange = std::make_shared<Exchange>();
    const std::string command = request.command;
    request.resolver = Resolver([exchange, command](InvokeAnswer a) {
      const int status = status_of(a.kind);
      if (a.kind == InvokeAnswer::Kind::dropped) {
        exchange->reply(status, json_text(Json("command " + command + " was dropped without an answer")));
      } else if (a.text) {
        exchange->reply(status, std::move(*a.text));
      } else {
        exchange->reply(status, json_text(a.value));
      }
    });
    app.deliver_command(std::move(request),
                        [exchange](std::function<void()> job) { exchange->hand_over(std::move(job)); });

    std::unique_lock lock(exchange->mutex);
    exchange->cv.wait(lock, [&] { return exchange->answer || exchange->routed; });
    if (std::function<void()> job = std::move(exchange->job)) {
      lock.unlock();
      run_blocking_job(job);
      job = nullptr;  // its request, and with it an unanswered resolver, goes now
      lock.lock();
    }
    exchange->cv.wait(lock, [&] { return exchange->answer.has_value(); });
    auto [status, text] = std::move(*exchange->answer);
    lock.unlock();
    send_json_text(res, status, std::move(text));
  });
}

}  // namespace larkwell::platform
