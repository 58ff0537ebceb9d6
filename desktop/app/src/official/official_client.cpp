#include "official/official_client.h"

#include <cstdlib>

#include "base/text.h"
#include "base/utf8.h"
#include "json/writer.h"

#ifndef LARKWELL_DEFAULT_API_BASE_URL
#error "the build sets the official service's default base address"
#endif

namespace larkwell {
namespace {

using platform::net::BufferedAnswer;
using platform::net::BufferLimits;
using platform::net::HttpsRequest;
using platform::net::TransportFailure;

// A 2xx body through the request's filter, which keeps what it keeps; any other body buffered up
// to the cap, as fetch() does, for its error code.
class FilteredSink : public platform::net::ResponseSink {
 public:
  FilteredSink(BufferedAnswer& answer, const BufferLimits& limits, AnswerFilter& filter)
      : answer_(answer), limits_(limits), filter_(filter) {}

  bool on_head(const platform::net::ResponseHead& head) override {
    answer_.head = head;
    if (limits_.read_body_for && !limits_.read_body_for(head.status)) {
      answer_.body_skipped = true;
      return false;
    }
    filtered_ = head.status >= 200 && head.status <= 299;
    return true;
  }

  bool on_data(std::string_view bytes) override {
    if (filtered_) {
      if (filter_.take(bytes)) return true;
      answer_.over_cap = filter_.over_cap();
      // A body the filter cannot follow reads as it is, and fails as an unreadable answer.
      filtered_ = answer_.over_cap;
      return false;
    }
    const std::size_t room = limits_.cap + 1 - answer_.body.size();
    answer_.body.append(bytes.substr(0, std::min(room, bytes.size())));
    if (answer_.body.size() > limits_.cap) {
      answer_.over_cap = true;
      return false;
    }
    return true;
  }

  bool filtered() const { return filtered_; }

 private:
  BufferedAnswer& answer_;
  const BufferLimits& limits_;
  AnswerFilter& filter_;
  bool filtered_ = false;
};

constexpr std::string_view kBaseVariable = "LARKWELL_API_BASE_URL";

bool is_redirect(int status) { return status >= 300 && status <= 399; }

bool begins_with_feedback(std::string_view path) {
  return path.size() >= 8 && path.substr(0, 8) == "feedback";
}

bool header_safe(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != 0x09) || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

ServiceError make_official_error(std::string code, std::string message) {
  return ServiceError{std::move(code), std::move(message)};
}

ErrorCode classify_official_error_code(const ServiceError& error) {
  struct Entry {
    std::string_view code;
    ErrorCode value;
  };
  static constexpr Entry table[] = {
      {"storage", ErrorCode::storage},
      {"invalid_input", ErrorCode::invalid_input},
      {"configuration", ErrorCode::configuration},
      {"not_configured", ErrorCode::configuration},
      {"session_invalid", ErrorCode::session_invalid},
      {"forbidden", ErrorCode::permission_denied},
      {"permission_denied", ErrorCode::permission_denied},
      {"timeout", ErrorCode::timeout},
      {"network", ErrorCode::network},
      {"redirect", ErrorCode::redirect},
      {"rate_limited", ErrorCode::rate_limited},
      {"service_unavailable", ErrorCode::unavailable},
      {"extraction_failed", ErrorCode::rejected},
      {"extraction_unknown", ErrorCode::rejected},
      {"extraction_provider_failed", ErrorCode::rejected},
      {"response", ErrorCode::invalid_response},
      {"request_in_progress", ErrorCode::request_in_progress},
      {"request_conflict", ErrorCode::request_conflict},
      {"request_payload_mismatch", ErrorCode::request_conflict},
      {"feedback_attachment_quota_exceeded", ErrorCode::attachment_quota},
      {"internal_error", ErrorCode::internal},
  };
  for (const Entry& entry : table) {
    if (entry.code == error.code) return entry.value;
  }
  return ErrorCode::unknown;
}

std::string official_status_message(std::uint16_t status, std::string_view path, std::string_view code) {
  switch (status) {
    case 400:
      return "请求未被接受，请核对后重试";
    case 401:
      return "登录已失效，请重新登录";
    case 403:
      return "当前账号无法使用此服务";
    case 404:
      return "请求不存在或不属于当前账号";
    case 409:
      if (begins_with_feedback(path) && code == "feedback_attachment_quota_exceeded")
        return "截图空间已满，请先发送文字反馈";
      return "请求状态已改变，请稍后重试";
    case 413:
      if (begins_with_feedback(path)) return "截图过大，请缩小后重试";
      break;
    case 422:
      return "未能整理出待办，请检查内容后重新发起";
    case 429:
      return "操作过于频繁，请稍后重试";
    case 502:
      if (code == "extraction_provider_failed") return "智能整理服务暂时出错，请稍后重试";
      break;
    case 503:
      if (path == "extract") return "智能整理服务暂不可用，可稍后重试或手动填写";
      return "官方服务暂不可用，请稍后再试";
    default:
      break;
  }
  return "官方服务未完成请求，请稍后重试";
}

std::optional<std::string> read_error_body_code(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  if (auto error = body.find("error"); error != body.end()) {
    if (error->is_string()) return error->get<std::string>();
    if (error->is_object()) {
      if (auto code = error->find("code"); code != error->end() && code->is_string())
        return code->get<std::string>();
    }
  }
  if (auto code = body.find("code"); code != body.end() && code->is_string()) return code->get<std::string>();
  return std::nullopt;
}

ServiceResult<OfficialClient> build_official_client(const std::filesystem::path& data_directory,
                                                    std::chrono::milliseconds request_timeout) {
  std::string value = LARKWELL_DEFAULT_API_BASE_URL;
  if (const char* set = std::getenv(std::string(kBaseVariable).c_str()); set && is_valid_utf8(set))
    value = set;
  if (trim_white_space(value).empty()) {
    return make_official_error("not_configured", "官方服务暂未配置，请使用自有 Key 或手动记录");
  }
  Result<platform::net::Url> url = platform::net::parse_url(value);
  if (!url.ok() || url->scheme != "https" || url->host.empty() || !url->username.empty() ||
      !url->password.empty() || url->query || url->fragment || url->path != std::vector<std::string>{""}) {
    return make_official_error("configuration", "官方服务地址配置无效");
  }
  platform::net::HttpsOptions options;
  options.connect_timeout = std::chrono::seconds(8);
  options.total_timeout = request_timeout;
  options.user_agent = std::string(kOfficialUserAgent);
  Result<platform::net::HttpsClient> http = platform::net::HttpsClient::build(std::move(options));
  if (!http.ok()) return make_official_error("configuration", "无法初始化官方服务");
  std::string base_text = url->href();
  return OfficialClient{std::move(url).value(), std::move(base_text), data_directory, std::move(http).value(),
                        nullptr};
}

std::string OfficialBody::text() const {
  if (ordered_) return json::to_text(*ordered_);
  return sorted_ ? json::to_text(*sorted_) : std::string();
}

std::optional<std::string> OfficialBody::request_id() const {
  auto from = [](const auto& body) -> std::optional<std::string> {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find("requestId");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->template get<std::string>();
  };
  if (ordered_) return from(*ordered_);
  return sorted_ ? from(*sorted_) : std::nullopt;
}

namespace detail {

ServiceResult<std::string> exchange_official(const OfficialClient& client, HttpMethod method,
                                             std::string_view path, OfficialBody body,
                                             const std::string* token, AnswerLimit limit) {
  Result<platform::net::Url> endpoint =
      platform::net::parse_url("v1/larkwell/" + std::string(path), &client.base_url);
  if (!endpoint.ok()) return make_official_error("configuration", "官方服务地址配置无效");

  HttpsRequest request;
  request.method = method == HttpMethod::post ? "POST" : "GET";
  request.url = endpoint->href();
  if (body) {
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = body.text();
  }
  if (token) {
    std::string value = "Bearer " + *token;
    if (!header_safe(value)) return make_official_error("session_invalid", "登录凭据无效，请重新登录");
    request.headers.push_back({"Authorization", std::move(value), true});
  }

  BufferLimits limits;
  limits.cap = limit.cap;
  limits.read_body_for = [](int status) { return !is_redirect(status); };
  BufferedAnswer answer;
  if (limit.filter) {
    FilteredSink sink(answer, limits, *limit.filter);
    answer.transfer = client.http.send(request, sink);
    if (sink.filtered() && !answer.over_cap && answer.transfer.failure == TransportFailure::none)
      answer.body = limit.filter->text();
  } else {
    answer = client.http.fetch(request, limits);
  }

  if (!answer.transfer.head_received) {
    switch (answer.transfer.failure) {
      case TransportFailure::timeout:
        return make_official_error("timeout", "官方服务响应超时，请稍后重试");
      case TransportFailure::configuration:
        return make_official_error("configuration", "官方服务地址配置无效");
      default:
        return make_official_error("network", "无法连接官方服务，请检查网络");
    }
  }
  const int status = answer.head.status;
  if (is_redirect(status)) return make_official_error("redirect", "官方服务地址发生跳转，已停止请求");
  if (answer.over_cap) {
    ServiceError too_large = make_official_error("response", std::string(kAnswerTooLargeMessage));
    too_large.kind = ServiceErrorKind::answer_too_large;
    return too_large;
  }
  if (answer.transfer.failure != TransportFailure::none) {
    return make_official_error("network", "官方服务响应未完成，请稍后重试");
  }
  if (status >= 200 && status <= 299) return std::move(answer.body);

  std::string code;
  if (Result<json::Value> error_body = json::parse_strict(answer.body); error_body.ok()) {
    code = read_error_body_code(*error_body).value_or("");
  }
  std::string message = official_status_message(static_cast<std::uint16_t>(status), path, code);
  if (status == 401) return make_official_error("session_invalid", std::move(message));
  return make_official_error(std::move(code), std::move(message));
}

void record_login_request(const OfficialClient& client, std::string_view path, const ServiceError* error,
                          MonotonicTime start) {
  if (!client.diagnostics || (path != "auth/begin" && path != "auth/poll")) return;
  record_operation_outcome(
      client.diagnostics.get(), OperationKind::official_login, OperationStage::request,
      error ? std::optional<ErrorCode>(classify_official_error_code(*error)) : std::nullopt, std::nullopt,
      std::nullopt, start);
}

}  // namespace detail

}  // namespace larkwell
