#pragma once
// The pages' open event streams, by window label: events are queued per stream and written out by
// the HTTP thread that serves it; a window's streams end when it goes, all of them when the host
// ends.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace larkwell::platform {

class EventStreams {
 public:
  struct Stream {
    explicit Stream(std::string l) : label(std::move(l)) {}
    const std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> frames;
    bool closed = false;
  };

  // A new stream for `label`, already closed when the host has ended.
  std::shared_ptr<Stream> open(const std::string& label);
  void forget(const std::shared_ptr<Stream>& stream);
  // One frame to every stream of `label`, or to all when it is null.
  void push(const std::string* label, const std::string& frame);
  void close_window(const std::string& label);
  void close_all();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool ended_ = false;
};

// One server-sent event: "event: <name>", "data: <payload JSON>" and a blank line.
std::string sse_frame(std::string_view event, const std::string& payload_json);

}  // namespace larkwell::platform
