#pragma once
// The client of the official service: one per operation, with the service's base address (from
// LARKWELL_API_BASE_URL, else the built-in default), the data directory whose secret store holds
// the session, an HTTPS client and, when the caller wants operation records, the diagnostics sink.
// Every request goes through send_official_request, which forms `<base>v1/larkwell/<path>`, sends
// JSON with an optional bearer token, caps the answer and turns every transport, status and format
// failure into a ServiceError with the user's message.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "json/reader.h"
#include "json/value.h"
#include "kit/app_context.h"
#include "kit/diagnostics_sink.h"
#include "official/official_service_error.h"
#include "platform/net/https_client.h"
#include "platform/net/url.h"

namespace larkwell {

// The program and its version, as the install's metainfo and feedback name them.
inline const std::string kOfficialUserAgent = std::string(kProductName) + "/" + std::string(kProductVersion);
inline constexpr std::size_t kOfficialAnswerCap = 1'048'576;
inline constexpr std::size_t kOfficialAttachmentCap = 3'145'728;
inline constexpr std::chrono::seconds kOfficialRequestTimeout{40};
inline constexpr std::string_view kAnswerTooLargeMessage = "官方服务响应过大，请稍后重试";
inline constexpr std::chrono::seconds kOfficialBackgroundTimeout{5};

// A request's JSON body: a sorted value, or one whose members keep the order they were given in
// (a record embedded in a body whose own members are sorted, such as a report). None: no body.
class OfficialBody {
 public:
  OfficialBody(std::nullptr_t = nullptr) {}
  OfficialBody(const json::SortedValue* sorted) : sorted_(sorted) {}
  OfficialBody(const json::Value* ordered) : ordered_(ordered) {}
  explicit operator bool() const { return sorted_ || ordered_; }
  std::string text() const;
  // The body's `requestId`, when it is an object with a text there.
  std::optional<std::string> request_id() const;

 private:
  const json::SortedValue* sorted_ = nullptr;
  const json::Value* ordered_ = nullptr;
};

struct OfficialClient {
  platform::net::Url base_url;
  std::string base_text;  // base_url's serialisation, ending in "/": what sessions are bound to
  std::filesystem::path data_directory;
  platform::net::HttpsClient http;
  std::shared_ptr<DiagnosticsSink> diagnostics;  // none when built
};

enum class HttpMethod { get, post };

// What a request keeps of a 2xx answer instead of the whole body: the bytes pass through it as
// they arrive, and what it holds at the end is read in the body's place (a page too large to hold
// is stepped past that way); the cap then holds for what it keeps.
class AnswerFilter {
 public:
  virtual ~AnswerFilter() = default;
  // False: nothing more is to be read (the filter's text is not what it expects, or over the cap).
  virtual bool take(std::string_view bytes) = 0;
  virtual bool over_cap() const = 0;
  // The text to read once the whole body went through.
  virtual std::string text() const = 0;
};

// The most of an answer a request holds: its cap, and the filter its body passes through, if any.
struct AnswerLimit {
  AnswerLimit(std::size_t bytes = kOfficialAnswerCap, AnswerFilter* through = nullptr)  // NOLINT
      : cap(bytes), filter(through) {}
  std::size_t cap;
  AnswerFilter* filter;
};

ServiceResult<OfficialClient> build_official_client(const std::filesystem::path& data_directory,
                                                    std::chrono::milliseconds request_timeout);

// The message chosen by the status of an error answer.
std::string official_status_message(std::uint16_t status, std::string_view path, std::string_view code);
// `error`, `error.code` or `code` of an error body, when a text.
std::optional<std::string> read_error_body_code(const json::Value& body);

namespace detail {
// Steps up to the body: the 2xx body text, or the failure.
ServiceResult<std::string> exchange_official(const OfficialClient& client, HttpMethod method,
                                             std::string_view path, OfficialBody body,
                                             const std::string* token, AnswerLimit limit);
void record_login_request(const OfficialClient& client, std::string_view path, const ServiceError* error,
                          MonotonicTime start);
}  // namespace detail

// One request. `read` turns the 2xx body text into the answer record (a reader of the service's
// records, or json::parse_strict for any JSON value); its failure is (`response`, "官方服务返回格式无效").
template <class Read>
auto send_official_request(const OfficialClient& client, HttpMethod method, std::string_view path,
                           OfficialBody body, const std::string* token, Read&& read, AnswerLimit limit = {})
    -> ServiceResult<std::decay_t<decltype(read(std::string_view()).value())>> {
  using Answer = std::decay_t<decltype(read(std::string_view()).value())>;
  const MonotonicTime start = monotonic_now();
  ServiceResult<std::string> raw = detail::exchange_official(client, method, path, body, token, limit);
  ServiceResult<Answer> out = [&]() -> ServiceResult<Answer> {
    if (!raw.ok()) return std::move(raw).error();
    auto answer = read(std::string_view(*raw));
    if (!answer.ok()) return make_official_error("response", "官方服务返回格式无效");
    return std::move(answer).value();
  }();
  detail::record_login_request(client, path, out.ok() ? nullptr : &out.error(), start);
  return out;
}

// The answer was over the request's cap (and was not read).
inline bool answer_too_large(const ServiceError& error) {
  return error.kind == ServiceErrorKind::answer_too_large;
}

// Any JSON value (an empty body is not one).
inline Result<json::Value> read_any_json(std::string_view text) { return json::parse_strict(text); }

}  // namespace larkwell
