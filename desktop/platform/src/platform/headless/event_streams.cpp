#include "platform/headless/event_streams.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace larkwell::platform {

EventStreams::Stream::Stream(std::string l)
    : label(std::move(l)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventStreams::Stream::~Stream() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void EventStreams::Stream::wake() {
  if (wake_fd_ >= 0) (void)::eventfd_write(wake_fd_, 1);
}

bool EventStreams::Stream::wait(int sock, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (closed || !frames.empty()) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return true;
    pollfd watched[2] = {{wake_fd_, POLLIN, 0}, {sock, POLLIN | POLLRDHUP, 0}};
    const int n = ::poll(watched, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return true;
    if (watched[1].revents != 0) return false;
    if (watched[0].revents & POLLIN) {
      eventfd_t drained = 0;
      (void)::eventfd_read(wake_fd_, &drained);
    }
  }
}

std::shared_ptr<EventStreams::Stream> EventStreams::open(const std::string& label) {
  auto stream = std::make_shared<Stream>(label);
  stream->frames.push_back(": connected\n\n");
  std::lock_guard lock(mutex_);
  if (ended_) stream->closed = true;
  streams_.push_back(stream);
  return stream;
}

void EventStreams::forget(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void EventStreams::close_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  for (auto& s : streams_) {
    if (s->label != label) continue;
    std::lock_guard slock(s->mutex);
    s->closed = true;
    s->wake();
  }
}

void EventStreams::close_all() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (auto& s : streams_) {
    std::lock_guard slock(s->mutex);
    s->closed = true;
    s->wake();
  }
}

std::size_t EventStreams::count() {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::string sse_frame(std::string_view event, const std::string& payload_json) {
  std::string frame = "event: ";
  frame.reserve(frame.size() + event.size() + payload_json.size() + 10);
  frame += event;
  frame += "\ndata: ";
  frame += payload_json;
  frame += "\n\n";
  return frame;
}

}  // namespace larkwell::platform
