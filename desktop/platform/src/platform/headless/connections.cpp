// The headless host's connections: taken in, checked, read and answered. Only the user who runs
// the program is served: another local user's connection is closed on the thread that accepts it,
// before a byte is read or a thread is made for it, so that a flood of them costs the owner next
// to nothing. Every connection of the owner has a thread of its own; a request's head is read
// whole and bounded before the HTTP library parses it, its body within a deadline and no larger
// than its command takes, however it is framed. A connection that has sent no complete request
// gives its place up to newer ones once many are open, and one whose request carried the token is
// never turned away.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ascii_case.h"
#include "platform/headless/chunked_body.h"
#include "platform/headless/request_head.h"
#include "platform/headless/routes.h"

namespace larkwell::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Time for a whole request head from when the connection starts waiting for it: its opening, or
// the end of the answer before. An idle kept connection closes after it too.
constexpr auto kRequestTime = std::chrono::seconds(5);
// Time for a request's body once its head is in.
constexpr auto kBodyTime = std::chrono::seconds(10);
// Connections without the token that wait for a request: beyond these, the one that has waited
// longest gives its place up to the new one. Only the owner's connections count here.
constexpr std::size_t kMaxWaiting = 512;
constexpr auto kGrace = std::chrono::milliseconds(250);
// What a refused request may still send, and how long, before the connection is closed: closing
// with unread bytes would reset it, and the peer could lose the answer that says why.
constexpr std::size_t kDrainBytes = 1u << 20;
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kReadChunk = 16 * 1024;
// Threads that take new connections, at most one a core.
constexpr unsigned kAcceptingThreads = 4;

// Waits for `events` on the socket until `until`; false on time-out or error.
bool wait_for(int sock, short events, Clock::time_point until) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{sock, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

// What a connection has received and not yet handed on. It outlives each request: bytes that
// came after one request in the same write are the start of the next.
class ConnectionBytes {
 public:
  enum class Head { complete, too_large, ended };

  explicit ConnectionBytes(int sock) : sock_(sock) {}

  int socket() const { return sock_; }
  bool buffered() const { return begin_ < buffer_.size(); }

  // Reads until a whole head is at the front, which then is `head()`; too large once it passes
  // the head's bounds; ended when the peer is gone or `until` has come first. Never keeps more
  // than the bounds and one read's worth.
  Head read_head(Clock::time_point until) {
    HeadScanner scanner;
    HeadEnd end = scanner.add(pending());
    while (end.state == HeadEnd::State::incomplete) {
      const std::size_t before = buffer_.size();
      if (!fill(until)) return Head::ended;
      end = scanner.add(std::string_view(buffer_).substr(before));
    }
    if (end.state == HeadEnd::State::too_large) return Head::too_large;
    head_size_ = end.size;
    return Head::complete;
  }
  std::string_view head() const { return pending().substr(0, head_size_); }
  std::size_t head_size() const { return head_size_; }

  // What is kept, after one read of the socket within `until` when nothing is; empty when the
  // peer has ended its side (`ended()`), on time-out or on error. Nothing is taken until consumed.
  std::string_view available(Clock::time_point until) {
    if (!buffered() && !fill(until)) return {};
    return pending();
  }
  void consume(std::size_t count) {
    begin_ += std::min(count, buffer_.size() - begin_);
    if (begin_ == buffer_.size()) {
      buffer_.clear();
      begin_ = 0;
    }
  }
  bool ended() const { return closed_; }

  // Up to `size` bytes: those kept first, else one read of the socket within `until`. 0 when the
  // peer has ended its side, -1 on time-out or error.
  ssize_t read(char* into, std::size_t size, Clock::time_point until) {
    if (!buffered() && !fill(until)) return closed_ ? 0 : -1;
    const std::size_t count = std::min(size, buffer_.size() - begin_);
    std::memcpy(into, buffer_.data() + begin_, count);
    begin_ += count;
    if (begin_ == buffer_.size()) {
      buffer_.clear();
      begin_ = 0;
    }
    return static_cast<ssize_t>(count);
  }

 private:
  std::string_view pending() const { return std::string_view(buffer_).substr(begin_); }

  // One read onto the end of what is kept; false on time-out, error or the peer's end.
  bool fill(Clock::time_point until) {
    if (!wait_for(sock_, POLLIN, until)) return false;
    if (begin_ > 0 && begin_ * 2 >= buffer_.size()) {
      buffer_.erase(0, begin_);
      begin_ = 0;
    }
    const std::size_t at = buffer_.size();
    buffer_.resize(at + kReadChunk);
    ssize_t n;
    do n = ::recv(sock_, buffer_.data() + at, kReadChunk, 0);
    while (n < 0 && errno == EINTR);
    buffer_.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) closed_ = true;
    return n > 0;
  }

  int sock_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t head_size_ = 0;
  bool closed_ = false;
};

// A connection's two ends as the HTTP library asks for them, the peer's and ours: known when it
// is accepted, and the same for each of its requests, which asked the kernel for them again.
struct Ends {
  std::string remote_ip, local_ip;
  int remote_port = 0, local_port = 0;

  static Ends of(const sockaddr_in& theirs, const sockaddr_in& mine) {
    Ends ends;
    text_of(theirs, ends.remote_ip, ends.remote_port);
    text_of(mine, ends.local_ip, ends.local_port);
    return ends;
  }

 private:
  static void text_of(const sockaddr_in& a, std::string& ip, int& port) {
    char text[INET_ADDRSTRLEN] = {};
    if (a.sin_family == AF_INET && ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) {
      ip = text;
      port = ntohs(a.sin_port);
    }
  }
};

// One request of a connection as the HTTP library reads and writes it: its head from what was
// kept, then its body, each read within the read time-out and the body's deadline, and counted
// against its command's limit as it arrives. A chunked body reaches the library only as the host
// decoded it (platform/headless/chunked_body.h): the library's own reading of chunk sizes takes
// forms the coding does not have.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(ConnectionBytes& bytes, const Ends& ends, std::chrono::microseconds read_timeout,
                std::chrono::microseconds write_timeout, std::size_t body_limit, bool chunked)
      : bytes_(bytes),
        ends_(ends),
        read_timeout_(read_timeout),
        write_timeout_(write_timeout),
        head_left_(bytes.head_size()),
        body_until_(Clock::now() + kBodyTime),
        limit_(body_limit),
        chunked_(chunked),
        chunks_(body_limit) {}

  bool is_readable() const override {
    return head_left_ > 0 || bytes_.buffered() || wait_for(sock(), POLLIN, read_until());
  }
  bool is_writable() const override { return wait_for(sock(), POLLOUT, Clock::now() + write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (refused_ || malformed_) return -1;
    if (head_left_ > 0) {
      const ssize_t n = bytes_.read(ptr, std::min(size, head_left_), Clock::now());
      if (n > 0) head_left_ -= static_cast<std::size_t>(n);
      return n;
    }
    if (chunked_) return read_chunked(ptr, size);
    const ssize_t n = bytes_.read(ptr, size, read_until());
    if (n > 0) {
      body_bytes_ += static_cast<std::size_t>(n);
      if (body_bytes_ > limit_) {
        refused_ = true;
        return -1;
      }
    }
    return n;
  }

  // An answer's head that announces a body is kept and goes out in one write with the body's
  // first bytes: sent alone, it woke the caller for a head it cannot act on, and the body's send
  // then contended with the caller's read for the socket. A head without a length, as an event
  // stream's, goes at once.
  ssize_t write(const char* ptr, size_t size) override {
    if (!answering_) {
      const std::string_view bytes(ptr, size);
      // An interim answer (100 Continue) goes at once, and the final head is still to come.
      answering_ = bytes.rfind("HTTP/1.1 1", 0) != 0;
      if (announces_body(bytes)) {
        held_.assign(bytes);
        return static_cast<ssize_t>(size);
      }
    }
    if (!held_.empty()) return write_after_held(ptr, size);
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock(), ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  // Sends a head still kept, when the answer ended without a body write; false if it cannot go.
  bool flush() {
    if (held_.empty()) return true;
    return write_after_held(nullptr, 0) == 0;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (ends_.remote_ip.empty()) return;
    ip = ends_.remote_ip;
    port = ends_.remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (ends_.local_ip.empty()) return;
    ip = ends_.local_ip;
    port = ends_.local_port;
  }
  socket_t socket() const override { return sock(); }

  // Whether the body went over the limit: nothing more of it was read.
  bool refused() const { return refused_; }
  // Whether a chunked body broke the coding: nothing more of it was read.
  bool malformed() const { return malformed_; }
  // Whether the whole body has gone by: the bytes a length announced, or the chunks' end.
  bool body_complete(std::uint64_t length) const {
    return chunked_ ? chunks_.state() == ChunkedBody::State::ended : body_bytes_ == length;
  }

 private:
  // The decoded body, as much of it as the library asks for; the connection's bytes are taken only
  // as far as the body goes, so that a request sent right after it stays for its own turn.
  ssize_t read_chunked(char* ptr, size_t size) {
    while (decoded_at_ == decoded_.size()) {
      if (chunks_.state() == ChunkedBody::State::ended) return 0;
      decoded_.clear();
      decoded_at_ = 0;
      const std::string_view arrived = bytes_.available(read_until());
      if (arrived.empty()) return bytes_.ended() ? 0 : -1;
      const ChunkedBody::Step step = chunks_.feed(arrived, decoded_);
      bytes_.consume(step.used);
      if (step.state == ChunkedBody::State::too_large) refused_ = true;
      if (step.state == ChunkedBody::State::malformed) malformed_ = true;
      if (refused_ || malformed_) return -1;
    }
    const std::size_t count = std::min(size, decoded_.size() - decoded_at_);
    std::memcpy(ptr, decoded_.data() + decoded_at_, count);
    decoded_at_ += count;
    return static_cast<ssize_t>(count);
  }

  int sock() const { return bytes_.socket(); }
  Clock::time_point read_until() const { return std::min(Clock::now() + read_timeout_, body_until_); }

  // A response head (the library writes it whole, first) with a Content-Length above 0.
  static bool announces_body(std::string_view bytes) {
    if (bytes.rfind("HTTP/1.1 ", 0) != 0 || !bytes.ends_with("\r\n\r\n")) return false;
    constexpr std::string_view kName = "content-length:";
    for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos && at + 2 < bytes.size();) {
      const std::size_t begin = at + 2, end = bytes.find("\r\n", begin);
      const std::string_view line = bytes.substr(begin, end - begin);
      if (line.size() > kName.size() && equals_ignoring_ascii_case(line.substr(0, kName.size()), kName)) {
        const std::string_view value = line.substr(kName.size());
        return value.find_first_not_of(" \t0") != std::string_view::npos;
      }
      at = end;
    }
    return false;
  }

  // The kept head, then `size` bytes of the body, gathered into as few sends as the socket takes;
  // the body's bytes sent, or -1.
  ssize_t write_after_held(const char* ptr, size_t size) {
    std::size_t head_sent = 0;
    for (;;) {
      if (!is_writable()) return -1;
      iovec parts[2] = {{held_.data() + head_sent, held_.size() - head_sent}, {const_cast<char*>(ptr), size}};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = size > 0 ? 2 : 1;
      ssize_t n;
      do n = ::sendmsg(sock(), &message, MSG_NOSIGNAL);
      while (n < 0 && errno == EINTR);
      if (n < 0) return -1;
      head_sent += static_cast<std::size_t>(n);
      if (head_sent >= held_.size()) {
        const std::size_t body_sent = head_sent - held_.size();
        held_.clear();
        return static_cast<ssize_t>(body_sent);
      }
    }
  }

  ConnectionBytes& bytes_;
  const Ends& ends_;
  std::chrono::microseconds read_timeout_, write_timeout_;
  std::size_t head_left_;
  Clock::time_point body_until_;
  std::size_t limit_;
  bool chunked_;
  std::size_t body_bytes_ = 0;  // of a body framed by its length
  ChunkedBody chunks_;
  std::string decoded_;
  std::size_t decoded_at_ = 0;
  bool refused_ = false, malformed_ = false;
  std::string held_;
  bool answering_ = false;  // the answer's first write has come
};

// Every connection on a thread of its own, so that a slow peer or an open event stream holds no
// thread that a command needs. Ending waits for them all.
class ConnectionThreads {
 public:
  void start(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    // Made detached: a thread that ends before it could be detached is never touched again.
    auto* job = new Job{this, std::move(fn)};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = ::pthread_attr_init(&attributes) == 0;
    if (started) {
      started = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                ::pthread_create(&thread, &attributes, &run, job) == 0;
      ::pthread_attr_destroy(&attributes);
    }
    // No thread to be had: the connection is served here, as one worker would.
    if (!started) run(job);
  }

  void wait_for_all() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  struct Job {
    ConnectionThreads* threads;
    std::function<void()> fn;
  };

  static void* run(void* raw) {
    std::unique_ptr<Job> job(static_cast<Job*>(raw));
    job->fn();
    job->threads->done();
    return nullptr;
  }

  void done() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

// A connection's place among the open ones.
struct Slot {
  int sock;
  bool trusted = false;  // a request of it carried the token
  bool waiting = true;   // for a request's head
  bool evicted = false;  // its place went to a newer connection
  Clock::time_point since;
};
using Slots = std::list<Slot>;

class OwnUserServer;

// The request this thread is serving, for the routing hooks, which see only the parsed request.
struct Serving {
  OwnUserServer* server;
  Slots::iterator slot;
  RequestStream* stream;
  const BodyLimit* limit;
  std::optional<std::uint64_t> declared_length;
};
thread_local Serving* t_serving = nullptr;

// An answer of the host's own to a head the library never sees, and the connection's last.
void answer_directly(int sock, int status, std::string_view reason, std::string_view text,
                     Clock::time_point until) {
  const std::string body = json_text(Json(std::string(text)));
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                       "\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: no-store\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::string_view left = answer;
  while (!left.empty() && wait_for(sock, POLLOUT, until)) {
    const ssize_t n = ::send(sock, left.data(), left.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
}

// After an answer that ends the connection early: no more is sent, and what the peer still sends
// is read and dropped, for a while, so that the answer is not lost to a reset.
void drain(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto until = Clock::now() + kDrainTime;
  char scratch[4096];
  for (std::size_t dropped = 0; dropped < kDrainBytes && wait_for(sock, POLLIN, until);) {
    ssize_t n = ::recv(sock, scratch, sizeof scratch, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    dropped += static_cast<std::size_t>(n);
  }
}

std::string_view reason_of(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
  }
  return "Error";
}

// The HTTP library's server, with an accepting loop of its own: the library's would make a thread
// for every connection before anything of it is checked.
class OwnUserServer : public httplib::Server {
 public:
  explicit OwnUserServer(std::function<BodyLimit(std::string_view)> limit_of)
      : limit_of_(std::move(limit_of)) {}

  // Many connections may wait to be taken at once: the library listens with a queue of 5, beyond
  // which the kernel drops a new connection's first packet and its peer waits a second to send it
  // again.
  void widen_backlog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
  }

  // Takes connections in until stop_accepting(), then waits for those it took to end. Several
  // threads take them from the one queue: a flood of another user's connections is closed as
  // fast as it comes, and the owner's next connection never finds the queue full.
  void accept_until_stopped() {
    const int listener = svr_sock_;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> takers;
    for (unsigned i = 1; i < std::min(cores, kAcceptingThreads); ++i)
      takers.emplace_back([this, listener] { take_connections(listener); });
    take_connections(listener);
    for (auto& t : takers) t.join();
    svr_sock_ = INVALID_SOCKET;
    ::close(listener);
    threads_.wait_for_all();
  }

  void stop_accepting() {
    stopping_ = true;
    if (svr_sock_ != INVALID_SOCKET) ::shutdown(svr_sock_, SHUT_RDWR);
  }

  // Ends every open connection: the reads waiting on them return at once, while an answer being
  // written still goes out whole (a command that ends the program, such as a safe exit, answers
  // just before the program leaves its loop, and its caller must get that answer).
  void end_connections() {
    std::lock_guard lock(slots_mutex_);
    ending_ = true;
    for (Slot& s : slots_) ::shutdown(s.sock, SHUT_RD);
  }

  void trust(Slots::iterator slot) {
    std::lock_guard lock(slots_mutex_);
    if (!slot->trusted && slot->waiting) --waiting_untrusted_;
    slot->trusted = true;
  }

 private:
  void take_connections(int listener) {
    // One socket to ask the kernel about peers, for the whole loop.
    const int lookup = open_peer_lookup();
    const uid_t owner = ::geteuid();
    // Every connection's own end is the address the host listens on.
    sockaddr_in mine{};
    socklen_t mine_length = sizeof mine;
    (void)::getsockname(listener, reinterpret_cast<sockaddr*>(&mine), &mine_length);
    while (!stopping_) {
      sockaddr_in theirs{};
      socklen_t theirs_length = sizeof theirs;
      const int sock =
          ::accept4(listener, reinterpret_cast<sockaddr*>(&theirs), &theirs_length, SOCK_CLOEXEC);
      if (sock < 0) {
        if (stopping_) break;
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors or memory for now: the queue waits a moment.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        break;
      }
      const auto uid = loopback_peer_uid(sock, mine, theirs, lookup);
      if (!uid || *uid != owner) {
        ::close(sock);
        continue;
      }
      auto slot = admit(sock);
      if (!slot) {
        ::close(sock);
        continue;
      }
      threads_.start([this, sock, slot = *slot, theirs, mine] { serve_and_close(sock, slot, theirs, mine); });
    }
    if (lookup >= 0) ::close(lookup);
  }

  std::optional<Slots::iterator> admit(int sock) {
    std::lock_guard lock(slots_mutex_);
    if (ending_) return std::nullopt;
    // The place of the connection that has waited longest without a request, once it has had a
    // moment to send one: a burst of new connections does not push out one whose request is on
    // its way, unless there are very many of them.
    if (waiting_untrusted_ >= kMaxWaiting) {
      const auto now = Clock::now();
      Slots::iterator oldest = slots_.end();
      for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->trusted || !it->waiting || it->evicted) continue;
        if (oldest == slots_.end() || it->since < oldest->since) oldest = it;
      }
      if (oldest != slots_.end() &&
          (now - oldest->since >= kGrace || waiting_untrusted_ >= 4 * kMaxWaiting)) {
        oldest->evicted = true;
        oldest->waiting = false;
        --waiting_untrusted_;
        ::shutdown(oldest->sock, SHUT_RDWR);
      }
    }
    slots_.push_back(Slot{sock, false, true, false, Clock::now()});
    ++waiting_untrusted_;
    return std::prev(slots_.end());
  }

  // The connection waits for a request again; false once its place went to another.
  bool wait_again(Slots::iterator slot) {
    std::lock_guard lock(slots_mutex_);
    if (slot->evicted || ending_) return false;
    if (!slot->waiting && !slot->trusted) ++waiting_untrusted_;
    slot->waiting = true;
    slot->since = Clock::now();
    return true;
  }

  // A whole head came in: the connection is served now; false once its place went to another.
  bool start_answering(Slots::iterator slot) {
    std::lock_guard lock(slots_mutex_);
    if (slot->evicted) return false;
    if (slot->waiting && !slot->trusted) --waiting_untrusted_;
    slot->waiting = false;
    return true;
  }

  void leave(Slots::iterator slot) {
    std::lock_guard lock(slots_mutex_);
    if (slot->waiting && !slot->trusted && !slot->evicted) --waiting_untrusted_;
    slots_.erase(slot);
  }

  void serve_and_close(int sock, Slots::iterator slot, const sockaddr_in& theirs, const sockaddr_in& mine) {
    serve(sock, slot, Ends::of(theirs, mine));
    leave(slot);  // before the close: an eviction never reaches a descriptor used again
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }

  // One request after another on a kept connection.
  void serve(int sock, Slots::iterator slot, const Ends& ends) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    const microseconds read_timeout = seconds(read_timeout_sec_) + microseconds(read_timeout_usec_);
    const microseconds write_timeout = seconds(write_timeout_sec_) + microseconds(write_timeout_usec_);
    ConnectionBytes bytes(sock);
    for (bool first = true;; first = false) {
      if (!first && !wait_again(slot)) return;
      const ConnectionBytes::Head head = bytes.read_head(Clock::now() + kRequestTime);
      if (!start_answering(slot) || head == ConnectionBytes::Head::ended) return;
      if (head == ConnectionBytes::Head::too_large) {
        answer_directly(sock, 431, reason_of(431), "the request head is larger than the host takes",
                        Clock::now() + write_timeout);
        drain(sock);
        return;
      }
      const HeadCheck check = check_request_head(bytes.head());
      if (check.refusal) {
        answer_directly(sock, *check.refusal, reason_of(*check.refusal), check.reason,
                        Clock::now() + write_timeout);
        drain(sock);
        return;
      }
      const BodyLimit limit = limit_of_(check.command);
      RequestStream stream(bytes, ends, read_timeout, write_timeout, limit.bytes, check.chunked);
      Serving serving{this, slot, &stream, &limit, check.length};
      bool closed = false;
      t_serving = &serving;
      const bool ok = process_request(stream, check.close_after, closed, nullptr) && stream.flush();
      t_serving = nullptr;
      if (stream.refused() || stream.malformed()) {
        drain(sock);
        return;
      }
      // A body the answer did not wait for would be read as the next request; what of it is on its
      // way is read and dropped, so that the answer is not lost to a reset.
      const bool body_read = !check.has_body || stream.body_complete(check.length.value_or(0));
      if (!body_read) {
        drain(sock);
        return;
      }
      if (!ok || closed || check.close_after) return;
    }
  }

  std::function<BodyLimit(std::string_view)> limit_of_;
  ConnectionThreads threads_;
  std::atomic<bool> stopping_{false};
  std::mutex slots_mutex_;
  Slots slots_;
  std::size_t waiting_untrusted_ = 0;
  bool ending_ = false;
};

}  // namespace

std::optional<std::string> refused_body_text() {
  if (!t_serving) return std::nullopt;
  if (t_serving->stream->refused() ||
      (t_serving->declared_length && *t_serving->declared_length > t_serving->limit->bytes))
    return t_serving->limit->refusal;
  return std::nullopt;
}

std::optional<std::string> malformed_body_text() {
  if (!t_serving || !t_serving->stream->malformed()) return std::nullopt;
  return std::string(ChunkedBody::kMalformedText);
}

void trust_connection() {
  if (t_serving) t_serving->server->trust(t_serving->slot);
}

int serving_socket() { return t_serving ? t_serving->stream->socket() : -1; }

std::unique_ptr<httplib::Server> make_server(std::function<BodyLimit(std::string_view command)> limit_of) {
  return std::make_unique<OwnUserServer>(std::move(limit_of));
}

void widen_backlog(httplib::Server& server) {
  if (auto* own = dynamic_cast<OwnUserServer*>(&server)) own->widen_backlog();
}

void accept_until_stopped(httplib::Server& server) {
  if (auto* own = dynamic_cast<OwnUserServer*>(&server)) own->accept_until_stopped();
}

void stop_accepting(httplib::Server& server) {
  if (auto* own = dynamic_cast<OwnUserServer*>(&server)) own->stop_accepting();
}

void end_connections(httplib::Server& server) {
  if (auto* own = dynamic_cast<OwnUserServer*>(&server)) own->end_connections();
}

}  // namespace larkwell::platform
