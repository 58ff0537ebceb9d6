#pragma once
// The one HTTPS client of the program (official service, AI providers, update server), on libcurl
// with OpenSSL. Every exchange verifies the peer's certificate against the system's trust store
// and the host name against it, speaks https only, never follows a redirect, and is bounded by a
// connect time-out and a total time-out. Request headers marked sensitive (the Authorization
// header) never reach any log or debug output: the client writes none, and curl's own tracing is
// never switched on. The body of an answer reaches the caller while it arrives, so that a cap is
// enforced before more than one byte past it is held.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace larkwell::platform::net {

struct HttpsOptions {
  std::chrono::milliseconds connect_timeout{8000};
  // The whole exchange, from the first connection attempt until the last byte of the answer.
  std::chrono::milliseconds total_timeout{40000};
  std::string user_agent;
};

struct RequestHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // never written to any log, trace or error text
};

struct HttpsRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;             // an absolute https address, already serialised
  std::vector<RequestHeader> headers;
  std::optional<std::string> body;  // sent as is; the caller sets its Content-Type
};

struct ResponseHead {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::optional<std::uint64_t> content_length;               // as declared, when declared

  // The first header of that name (compared without regard to ASCII case).
  std::optional<std::string> header(std::string_view name) const;
};

// What the caller does with an answer as it arrives. Returning false from either stops the
// exchange there: the rest of the answer is not read.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual bool on_head(const ResponseHead& head) = 0;
  virtual bool on_data(std::string_view bytes) = 0;
};

enum class TransportFailure {
  none,
  timeout,        // the connect or total time-out ran out
  network,        // name lookup, connection, TLS (a certificate refused included), reset, a short body
  configuration,  // the request could not be set up (an address curl refuses, a header it cannot send)
};

struct TransferOutcome {
  TransportFailure failure = TransportFailure::none;
  bool head_received = false;    // the status line and headers arrived
  bool stopped_by_sink = false;  // the sink asked to stop; `failure` is then none
  std::string detail;            // curl's short reason, for diagnostics; never holds a header
};

// A buffered answer: the body is kept up to `cap` bytes; one byte more marks it as over the cap
// and ends the exchange.
struct BufferedAnswer {
  TransferOutcome transfer;
  ResponseHead head;
  std::string body;
  bool over_cap = false;      // more than `cap` bytes arrived (or were declared, when refused so)
  bool body_skipped = false;  // the status was one whose body is not to be read
};

struct BufferLimits {
  std::size_t cap = 1 << 20;
  // Refuse at once an answer whose Content-Length already exceeds the cap.
  bool refuse_declared_over_cap = false;
  // Statuses whose body is read; others end the exchange once the head is in.
  bool (*read_body_for)(int status) = nullptr;  // nullptr: every status
};

class HttpsClient {
 public:
  // Fails when the HTTPS facility cannot be set up.
  static Result<HttpsClient> build(HttpsOptions options);

  // One exchange. Safe to call from several threads at once: each call has its own connection.
  TransferOutcome send(const HttpsRequest& request, ResponseSink& sink) const;
  BufferedAnswer fetch(const HttpsRequest& request, const BufferLimits& limits) const;

  const HttpsOptions& options() const { return options_; }

 private:
  explicit HttpsClient(HttpsOptions options) : options_(std::move(options)) {}
  HttpsOptions options_;
};

}  // namespace larkwell::platform::net
