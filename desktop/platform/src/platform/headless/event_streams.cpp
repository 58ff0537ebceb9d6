#include "platform/headless/event_streams.h"

#include <algorithm>

namespace larkwell::platform {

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

void EventStreams::push(const std::string* label, const std::string& frame) {
  std::lock_guard lock(mutex_);
  for (auto& s : streams_) {
    if (label && s->label != *label) continue;
    std::lock_guard slock(s->mutex);
    if (s->closed) continue;
    s->frames.push_back(frame);
    s->cv.notify_all();
  }
}

void EventStreams::close_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  for (auto& s : streams_) {
    if (s->label != label) continue;
    std::lock_guard slock(s->mutex);
    s->closed = true;
    s->cv.notify_all();
  }
}

void EventStreams::close_all() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (auto& s : streams_) {
    std::lock_guard slock(s->mutex);
    s->closed = true;
    s->cv.notify_all();
  }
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
