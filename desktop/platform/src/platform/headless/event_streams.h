#pragma once
// The pages' open event streams, by window label: events are queued per stream and written out by
// the HTTP thread that serves it; a window's streams end when it goes, all of them when the host
// ends.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace larkwell::platform {

class EventStreams {
 public:
  struct Stream {
    explicit Stream(std::string l);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    const std::string label;
    std::mutex mutex;
    std::deque<std::string> frames;
    bool closed = false;

    // Waits up to `wait` for frames or the stream's end while watching the connection `sock` that
    // serves it: false as soon as its peer has gone away (or sends anything more), so that a stream
    // its page closed ends at once rather than at its next write.
    bool wait(int sock, std::chrono::milliseconds wait);
    // Wakes the wait; called with `mutex` held, after frames came or the stream closed.
    void wake();

   private:
    int wake_fd_;  // an eventfd, readable once woken
  };

  // A new stream for `label`, already closed when the host has ended.
  std::shared_ptr<Stream> open(const std::string& label);
  void forget(const std::shared_ptr<Stream>& stream);
  // One frame to every stream of `label`, or to all when it is null; `make_frame()` makes it, once,
  // only when a stream takes it (most events of a change go to windows without a page listening).
  template <class MakeFrame>
  void push(const std::string* label, MakeFrame&& make_frame) {
    std::optional<std::string> frame;
    std::lock_guard lock(mutex_);
    for (auto& s : streams_) {
      if (label && s->label != *label) continue;
      std::lock_guard slock(s->mutex);
      if (s->closed) continue;
      if (!frame) frame = make_frame();
      s->frames.push_back(*frame);
      s->wake();
    }
  }
  void close_window(const std::string& label);
  void close_all();
  std::size_t count();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool ended_ = false;
};

// One server-sent event: "event: <name>", "data: <payload JSON>" and a blank line.
std::string sse_frame(std::string_view event, const std::string& payload_json);

}  // namespace larkwell::platform
