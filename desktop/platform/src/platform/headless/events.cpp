// GET /events?window=<label>: the events sent to that window or to all, as server-sent events,
// for a window whose grants allow listening.
#include <httplib.h>

#include <chrono>

#include "platform/grants.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/routes.h"

namespace larkwell::platform {

using namespace std::chrono_literals;

void install_events(Routes& routes) {
  HeadlessApp& app = routes.app;
  routes.server.Get("/events", [&app](const httplib::Request& req, httplib::Response& res) {
    std::string label = req.get_param_value("window");
    if (label.empty()) label = "main";
    if (!grants_allow(app.context().grants, label, "event.listen")) {
      send_error(res, 403, "event.listen not allowed for window " + label);
      return;
    }
    auto stream = app.event_streams().open(label);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, sock = serving_socket()](std::size_t, httplib::DataSink& sink) {
          // A page that closed its stream ends it at once; otherwise a comment every 15 s.
          if (!stream->wait(sock, 15s)) return false;
          std::unique_lock lock(stream->mutex);
          if (stream->closed) {
            lock.unlock();
            sink.done();
            return true;
          }
          std::deque<std::string> frames;
          frames.swap(stream->frames);
          lock.unlock();
          if (frames.empty()) frames.push_back(": keep-alive\n\n");
          for (const auto& f : frames) {
            if (!sink.write(f.data(), f.size())) return false;
          }
          return true;
        },
        [&app, stream](bool) { app.event_streams().forget(stream); });
  });
}

}  // namespace larkwell::platform
