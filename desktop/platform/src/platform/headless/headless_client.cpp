#include "platform/headless/headless_client.h"

#include <httplib.h>

namespace larkwell::platform {

namespace {

HttpAnswer to_answer(const httplib::Result& r) {
  HttpAnswer a;
  if (!r) return a;
  a.status = r->status;
  a.text = r->body;
  for (const auto& [k, v] : r->headers) a.headers.emplace_back(k, v);
  try {
    a.body = r->body.empty() ? Json() : Json::parse(r->body);
  } catch (const Json::exception&) {
    a.body = r->body;
  }
  return a;
}

std::unique_ptr<httplib::Client> client_for(std::uint16_t port, std::chrono::seconds wait) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  c->set_read_timeout(static_cast<time_t>(wait.count()), 0);
  return c;
}

}  // namespace

std::string HttpAnswer::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(a) == std::tolower(b);
        })) {
      return v;
    }
  }
  return {};
}

HeadlessClient::HeadlessClient(std::uint16_t port, std::string token)
    : port_(port), token_(std::move(token)) {}
HeadlessClient::~HeadlessClient() = default;

HttpAnswer HeadlessClient::request(const std::string& method, const std::string& path,
                                   const std::string& body,
                                   const std::vector<std::pair<std::string, std::string>>& headers) {
  auto c = client_for(port_, answer_wait_);
  httplib::Headers h;
  std::string content_type = "application/json";
  for (const auto& [k, v] : headers) {
    if (k == "Content-Type")
      content_type = v;
    else
      h.emplace(k, v);
  }
  if (method == "GET") return to_answer(c->Get(path, h));
  if (method == "PUT") return to_answer(c->Put(path, h, body, content_type));
  return to_answer(c->Post(path, h, body, content_type));
}

HttpAnswer HeadlessClient::invoke(const std::string& command, const Json& args, const std::string& window) {
  return request("POST", "/ipc/" + command, args.dump(),
                 {{"Authorization", "Bearer " + token_}, {"X-Larkwell-Window", window}});
}

HttpAnswer HeadlessClient::get(const std::string& path) {
  return request("GET", path, "", {{"Authorization", "Bearer " + token_}});
}

HttpAnswer HeadlessClient::post(const std::string& path, const Json& body) {
  return request("POST", path, body.dump(), {{"Authorization", "Bearer " + token_}});
}

HttpAnswer HeadlessClient::put(const std::string& path, const Json& body) {
  return request("PUT", path, body.dump(), {{"Authorization", "Bearer " + token_}});
}

std::unique_ptr<HeadlessClient::Events> HeadlessClient::events(const std::string& window) {
  std::unique_ptr<Events> e(new Events());
  e->client_ = client_for(port_, std::chrono::seconds(60));
  Events* raw = e.get();
  const std::string path = "/events?window=" + httplib::detail::encode_query_param(window);
  const std::string token = token_;
  e->thread_ = std::thread([raw, path, token] {
    httplib::Headers h{{"Authorization", "Bearer " + token}};
    auto r = raw->client_->Get(
        path, h,
        [raw](const httplib::Response& response) {
          std::lock_guard lock(raw->mutex_);
          raw->status_ = response.status;
          return true;
        },
        [raw](const char* data, std::size_t size) {
          raw->feed(data, size);
          std::lock_guard lock(raw->mutex_);
          return !raw->stopping_;
        });
    std::lock_guard lock(raw->mutex_);
    if (r && raw->status_ == 0) raw->status_ = r->status;
    raw->ended_ = true;
    raw->cv_.notify_all();
  });
  // An event sent before the host holds the stream reaches no one, so the caller gets the stream
  // once the host's first frame says it is registered (or once it was refused).
  (void)e->connected();
  return e;
}

HeadlessClient::Events::~Events() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The stream only notices on its next chunk; closing the socket ends the wait at once.
  if (client_) client_->stop();
  if (thread_.joinable()) thread_.join();
}

void HeadlessClient::Events::feed(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  buffer_.append(data, size);
  for (;;) {
    std::size_t end = buffer_.find("\n\n");
    if (end == std::string::npos) break;
    std::string frame = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    if (frame.rfind(": connected", 0) == 0) connected_ = true;
    std::string name, data_text;
    std::size_t pos = 0;
    while (pos <= frame.size()) {
      std::size_t nl = frame.find('\n', pos);
      if (nl == std::string::npos) nl = frame.size();
      std::string line = frame.substr(pos, nl - pos);
      if (line.rfind("event: ", 0) == 0) name = line.substr(7);
      if (line.rfind("data: ", 0) == 0) data_text = line.substr(6);
      pos = nl + 1;
    }
    if (!name.empty()) {
      Json payload;
      try {
        payload = Json::parse(data_text);
      } catch (const Json::exception&) {
        payload = data_text;
      }
      events_.emplace_back(name, std::move(payload));
    }
  }
  cv_.notify_all();
}

bool HeadlessClient::Events::connected(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, wait, [this] { return connected_ || ended_; });
  return connected_;
}

int HeadlessClient::Events::status() const {
  auto* self = const_cast<Events*>(this);
  std::lock_guard lock(self->mutex_);
  return status_;
}

std::optional<std::pair<std::string, Json>> HeadlessClient::Events::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, wait, [this] { return !events_.empty() || ended_; });
  if (events_.empty()) return std::nullopt;
  auto e = std::move(events_.front());
  events_.pop_front();
  return e;
}

std::optional<Json> HeadlessClient::Events::next_named(std::string_view name) {
  while (auto e = next()) {
    if (e->first == name) return std::move(e->second);
  }
  return std::nullopt;
}

}  // namespace larkwell::platform
