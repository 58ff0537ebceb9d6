#include "testing/loopback_https.h"

#include <httplib.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace larkwell::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

struct LoopbackHttpsServer::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, ScriptedAnswer> standing;
  std::map<std::string, std::deque<ScriptedAnswer>> queued;
  std::map<std::string, Handler> routes;
  Handler fallback;
  std::vector<LoggedRequest> log;
  bool released = false;  // stalls end; stays set until the server goes

  void wait_for_release() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return released; });
  }
};

LoopbackHttpsServer::LoopbackHttpsServer(const TestCertificate& certificate)
    : impl_(std::make_unique<Impl>()) {
  BIO* cert_bio = BIO_new_mem_buf(certificate.certificate_pem.data(),
                                  static_cast<int>(certificate.certificate_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  if (!cert || !key) throw std::runtime_error("loopback server: unreadable certificate");
  impl_->server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!impl_->server->is_valid()) throw std::runtime_error("loopback server: TLS set-up failed");
  impl_->server->new_task_queue = [] { return new httplib::ThreadPool(16); };
  impl_->server->set_read_timeout(30, 0);
  impl_->server->set_write_timeout(30, 0);
  impl_->server->set_keep_alive_max_count(1);

  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    LoggedRequest logged;
    logged.method = req.method;
    logged.target = req.target;
    logged.path = req.path;
    for (const auto& [name, value] : req.headers) {
      // httplib adds the peer's address as headers of its own; they are not part of the request.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;
      logged.headers.emplace_back(name, value);
    }
    logged.body = req.body;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      impl_->log.push_back(logged);
    }
    impl_->changed.notify_all();
    ScriptedAnswer answer = answer_for(logged);
    if (answer.stall_before_head) impl_->wait_for_release();
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
    if (answer.chunked) {
      auto body = std::make_shared<std::string>(std::move(answer.body));
      res.set_chunked_content_provider(
          answer.content_type.c_str(), [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            const std::size_t n = std::min<std::size_t>(16384, body->size() - offset);
            return sink.write(body->data() + offset, n);
          });
      return;
    }
    if (!answer.declared_length && !answer.stall_after_bytes) {
      res.set_content(answer.body, answer.content_type.c_str());
      return;
    }
    const std::size_t declared = answer.declared_length.value_or(answer.body.size());
    auto shared = std::make_shared<ScriptedAnswer>(std::move(answer));
    res.set_content_provider(
        declared, shared->content_type.c_str(),
        [this, shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          const std::string& body = shared->body;
          const std::size_t first = std::min(shared->stall_after_bytes.value_or(body.size()), body.size());
          if (offset < first) return sink.write(body.data() + offset, first - offset);
          if (shared->stall_after_bytes) {
            impl_->wait_for_release();
            return false;  // the stalled answer ends without the rest of its body
          }
          if (offset < body.size()) return sink.write(body.data() + offset, body.size() - offset);
          return false;  // the declared length is not reached: the connection closes short
        });
  };
  impl_->server->Get(".*", serve);
  impl_->server->Post(".*", serve);
  impl_->server->Put(".*", serve);
  impl_->server->Delete(".*", serve);

  port_ = impl_->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("loopback server: no port");
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
  // stop() only ends a server that already listens: wait for that before anyone can stop it.
  while (!impl_->server->is_running()) std::this_thread::yield();
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  release_stalls();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackHttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpsServer::script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->standing[path] = std::move(answer);
}

void LoopbackHttpsServer::script_once(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queued[path].push_back(std::move(answer));
}

void LoopbackHttpsServer::clear_scripts() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->standing.clear();
  impl_->queued.clear();
}

void LoopbackHttpsServer::route(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = std::move(handler);
}

void LoopbackHttpsServer::set_fallback(Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

ScriptedAnswer LoopbackHttpsServer::answer_for(const LoggedRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (auto q = impl_->queued.find(request.path); q != impl_->queued.end() && !q->second.empty()) {
      ScriptedAnswer answer = std::move(q->second.front());
      q->second.pop_front();
      return answer;
    }
    if (auto s = impl_->standing.find(request.path); s != impl_->standing.end()) return s->second;
    if (auto r = impl_->routes.find(request.path); r != impl_->routes.end())
      handler = r->second;
    else
      handler = impl_->fallback;
  }
  if (handler) return handler(request);
  return ScriptedAnswer::json(404, R"({"error":"not_found"})");
}

std::vector<LoggedRequest> LoopbackHttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

std::vector<LoggedRequest> LoopbackHttpsServer::requests_to(const std::string& path) const {
  std::vector<LoggedRequest> out;
  for (LoggedRequest& r : requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

void LoopbackHttpsServer::clear_log() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log.clear();
}

bool LoopbackHttpsServer::wait_for_requests(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, deadline, [&] { return impl_->log.size() >= count; });
}

void LoopbackHttpsServer::release_stalls() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->changed.notify_all();
}

std::chrono::milliseconds time_out_past_the_head(const std::function<void()>& exchange) {
  const auto start = std::chrono::steady_clock::now();
  exchange();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return std::max<std::chrono::milliseconds>(std::chrono::seconds(3), took * 8);
}

}  // namespace larkwell::testing
