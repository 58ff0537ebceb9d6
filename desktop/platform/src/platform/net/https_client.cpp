#include "platform/net/https_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/net/test_seams.h"

namespace larkwell::platform::net {
namespace {

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return low(x) == low(y);
         });
}

std::string_view trim_line(std::string_view line) {
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

struct Exchange {
  CURL* curl = nullptr;
  ResponseSink* sink = nullptr;
  ResponseHead head;
  bool head_done = false;
  bool stopped = false;
};

// Header lines arrive one at a time; the empty line ends a block. A 1xx block is followed by the
// real one, so only a final status completes the head.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (x->head_done) return length;  // trailers
  if (line.starts_with("HTTP/")) {
    x->head.headers.clear();
    return length;
  }
  if (!trim_line(line).empty()) {
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      x->head.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trim_line(line.substr(colon + 1))));
    }
    return length;
  }
  long status = 0;
  curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return length;
  x->head.status = static_cast<int>(status);
  curl_off_t declared = -1;
  curl_easy_getinfo(x->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared >= 0) x->head.content_length = static_cast<std::uint64_t>(declared);
  x->head_done = true;
  if (!x->sink->on_head(x->head)) {
    x->stopped = true;
    return 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!x->sink->on_data(std::string_view(data, length))) {
    x->stopped = true;
    return 0;  // curl ends the transfer with a write error
  }
  return length;
}

// The system's trust store, read once for the process (curl's own default bundle and folder) and
// handed to every connection: reading the bundle again for each request costs more than the
// handshake.
X509_STORE* load_system_store() {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  CURL* probe = curl_easy_init();
  const char* file = nullptr;
  const char* folder = nullptr;
  if (probe) {
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
  }
  bool loaded = false;
  if (file && *file) loaded = X509_STORE_load_file(store, file) == 1 || loaded;
  if (folder && *folder) loaded = X509_STORE_load_path(store, folder) == 1 || loaded;
  if (!loaded) X509_STORE_set_default_paths(store);
  if (probe) curl_easy_cleanup(probe);
  return store;  // an empty store refuses every peer, which is the safe failure
}

X509_STORE* system_store() {
  static X509_STORE* const store = load_system_store();
  return store;
}

std::mutex anchor_mutex;
std::string cached_anchor;
X509_STORE* cached_store = nullptr;  // the system's certificates and the anchor

// The store for this request: the system's alone, or (test programs) with the one test anchor.
X509_STORE* trust_store() {
  const std::optional<std::string> pem = test_seams::trust_anchor();
  if (!pem) return system_store();
  std::lock_guard<std::mutex> lock(anchor_mutex);
  if (cached_store && cached_anchor == *pem) return cached_store;
  X509_STORE* store = X509_STORE_new();
  if (store && system_store()) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(system_store());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      if (X509* known = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
        X509_STORE_add_cert(store, known);
    }
  }
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  if (bio) BIO_free(bio);
  if (store && cert) X509_STORE_add_cert(store, cert);
  X509_free(cert);
  X509_STORE_free(cached_store);
  cached_store = store;
  cached_anchor = *pem;
  return store;
}

CURLcode install_trust_store(CURL*, void* ssl_ctx, void* user) {
  auto* store = static_cast<X509_STORE*>(user);
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);  // takes its own reference
  return CURLE_OK;
}

TransportFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransportFailure::none;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::timeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return TransportFailure::configuration;
    default:
      return TransportFailure::network;
  }
}

class BufferSink : public ResponseSink {
 public:
  BufferSink(BufferedAnswer& answer, const BufferLimits& limits) : answer_(answer), limits_(limits) {}

  bool on_head(const ResponseHead& head) override {
    answer_.head = head;
    if (limits_.read_body_for && !limits_.read_body_for(head.status)) {
      answer_.body_skipped = true;
      return false;
    }
    if (limits_.refuse_declared_over_cap && head.content_length && *head.content_length > limits_.cap) {
      answer_.over_cap = true;
      return false;
    }
    return true;
  }

  bool on_data(std::string_view bytes) override {
    const std::size_t room = limits_.cap + 1 - answer_.body.size();
    answer_.body.append(bytes.substr(0, std::min(room, bytes.size())));
    if (answer_.body.size() > limits_.cap) {
      answer_.over_cap = true;
      return false;
    }
    return true;
  }

 private:
  BufferedAnswer& answer_;
  const BufferLimits& limits_;
};

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

Result<HttpsClient> HttpsClient::build(HttpsOptions options) {
  if (!curl_ready()) return fail("HTTPS unavailable");
  CURL* probe = curl_easy_init();
  if (!probe) return fail("HTTPS unavailable");
  curl_easy_cleanup(probe);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return fail("HTTPS unavailable");
  return HttpsClient(std::move(options));
}

namespace {
// Test builds: LARKWELL_TEST_CONNECT_TIMEOUT_MS replaces the connect time-out, since a TLS
// handshake with a loopback fake on a loaded machine under the sanitizers can take longer than
// any time-out a user would wait for.
std::chrono::milliseconds connect_timeout(const HttpsOptions& options) {
  if (const std::optional<std::string> set = test_seams::value("LARKWELL_TEST_CONNECT_TIMEOUT_MS")) {
    char* end = nullptr;
    const long long value = std::strtoll(set->c_str(), &end, 10);
    if (*end == '\0' && value > 0) return std::chrono::milliseconds(value);
  }
  return options.connect_timeout;
}
}  // namespace

TransferOutcome HttpsClient::send(const HttpsRequest& request, ResponseSink& sink) const {
  TransferOutcome outcome;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    outcome.failure = TransportFailure::configuration;
    outcome.detail = "HTTPS unavailable";
    return outcome;
  }
  CURL* h = curl.get();
  Exchange exchange{h, &sink, {}, false, false};
  char error_text[CURL_ERROR_SIZE] = {0};

  // Built up as a list of names and values; no header text is ever written anywhere else.
  curl_slist* raw_headers = nullptr;
  auto add_header = [&](const std::string& line) {
    raw_headers = curl_slist_append(raw_headers, line.c_str());
  };
  add_header("Accept:");  // curl's default Accept is not part of any request here
  add_header("Expect:");  // a large body is sent at once, without waiting for 100 Continue
  for (const RequestHeader& header : request.headers) add_header(header.name + ": " + header.value);
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(raw_headers, curl_slist_free_all);

  bool set_up = true;
  auto set = [&](CURLcode code) { set_up = set_up && code == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  set(curl_easy_setopt(h, CURLOPT_VERBOSE, 0L));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));  // the address is already in its final form
  set(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout(options_).count())));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count())));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get()));
  set(curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr));
  if (!options_.user_agent.empty()) set(curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str()));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange));
  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    set(curl_easy_setopt(h, CURLOPT_POST, 1L));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    set(curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str()));
  } else if (request.method == "GET") {
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  } else {
    set_up = false;
  }
  // curl reads no bundle of its own; the connection gets the process's store instead.
  X509_STORE* store = trust_store();
  if (!store) {
    outcome.failure = TransportFailure::configuration;
    outcome.detail = "no trust store";
    return outcome;
  }
  X509_STORE_up_ref(store);
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store_ref(store, X509_STORE_free);
  set(curl_easy_setopt(h, CURLOPT_CAINFO, nullptr));
  set(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
  set(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, install_trust_store));
  set(curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, store));
  if (!set_up) {
    outcome.failure = TransportFailure::configuration;
    outcome.detail = "request could not be set up";
    return outcome;
  }

  const CURLcode code = curl_easy_perform(h);
  outcome.head_received = exchange.head_done;
  if (exchange.stopped) {
    outcome.stopped_by_sink = true;
    return outcome;
  }
  outcome.failure = classify(code);
  if (code != CURLE_OK) outcome.detail = error_text[0] ? error_text : curl_easy_strerror(code);
  return outcome;
}

BufferedAnswer HttpsClient::fetch(const HttpsRequest& request, const BufferLimits& limits) const {
  BufferedAnswer answer;
  BufferSink sink(answer, limits);
  answer.transfer = send(request, sink);
  return answer;
}

}  // namespace larkwell::platform::net
