#include "recognition/ai_http.h"

#include <cstdlib>

#include "base/text.h"
#include "json/writer.h"
#include "official/official_client.h"
#include "platform/net/test_seams.h"
#include "records/chat_response_json.h"

#if !defined(LARKWELL_GLM_ORIGIN) || !defined(LARKWELL_QWEN_ORIGIN) || !defined(LARKWELL_DEEPSEEK_ORIGIN)
#error "the build sets the AI providers' hosts"
#endif

namespace larkwell {
namespace {

using platform::net::BufferedAnswer;
using platform::net::BufferLimits;
using platform::net::HttpsClient;
using platform::net::TransportFailure;

constexpr std::uint32_t kBatchMaxTokens = 4096;
constexpr std::size_t kLongestKey = 8192;

constexpr AiProvider kProviders[] = {
    {"glm", "glm-5.3-flash", 4096, "glm-4.5v", 4096, "/api/paas/v4/chat/completions"},
    {"qwen", "qwen3.8-flash", 1024, "qwen-vl-max", 2048, "/compatible-mode/v1/chat/completions"},
    {"deepseek", "deepseek-v4-flash", 1024, "deepseek-v4-flash-vision-exp", 2048, "/chat/completions"},
};

std::string_view built_in_origin(std::string_view id) {
  if (id == "glm") return LARKWELL_GLM_ORIGIN;
  if (id == "qwen") return LARKWELL_QWEN_ORIGIN;
  return LARKWELL_DEEPSEEK_ORIGIN;
}

void add_reasoning_switch(std::string_view id, json::SortedValue& body) {
  if (id == "glm")
    body["reasoning_effort"] = "low";
  else if (id == "qwen")
    body["enable_thinking"] = false;
  else
    body["thinking"] = json::SortedValue{{"type", "disabled"}};
}

json::SortedValue message(std::string_view role, json::SortedValue content) {
  json::SortedValue m = json::SortedValue::object();
  m["role"] = std::string(role);
  m["content"] = std::move(content);
  return m;
}

bool key_usable(std::string_view key) {
  if (key.empty() || key.size() > kLongestKey) return false;
  for (char c : key) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

AiError status_error(int status) {
  if (status >= 300 && status <= 399) return AiError::Redirect;
  if (status == 401 || status == 403) return AiError::InvalidKey;
  if (status == 402) return AiError::InsufficientBalance;
  if (status == 429) return AiError::RateLimited;
  if (status >= 500 && status <= 599) return AiError::Unavailable;
  return AiError::Rejected;
}

// The two clients of captured-content extraction, made once per process on first use; a failure
// to make one is kept as that client's answer for the rest of the run.
const Result<HttpsClient, AiError>& text_client() {
  static const Result<HttpsClient, AiError> client = build_ai_client();
  return client;
}
const Result<HttpsClient, AiError>& image_client() {
  static const Result<HttpsClient, AiError> client = build_ai_client();
  return client;
}

}  // namespace

std::string ai_error_message(AiError error) {
  switch (error) {
    case AiError::UnsupportedProvider:
      return "不支持的 AI 服务商";
    case AiError::InvalidKey:
      return "API Key 无效或没有该模型的使用权限，请检查设置";
    case AiError::Configuration:
      return "AI 请求配置无效，请检查服务设置";
    case AiError::Timeout:
      return "AI 请求超时，请稍后手动重试";
    case AiError::Network:
      return "无法连接 AI 服务，请检查网络";
    case AiError::Redirect:
      return "AI 服务返回了地址跳转，已停止请求";
    case AiError::RateLimited:
      return "AI 服务请求过于频繁或额度不足，请稍后重试";
    case AiError::InsufficientBalance:
      return "AI 服务商账户余额不足";
    case AiError::Unavailable:
      return "AI 服务暂时不可用，请稍后重试";
    case AiError::Rejected:
      return "AI 服务未接受本次请求";
    case AiError::AnswerTooLarge:
      return "AI 返回内容过长，请缩小输入后重试";
    case AiError::InvalidAnswer:
      return "AI 没有返回有效的整理结果";
    case AiError::Truncated:
      return "AI 回答未完整生成，请缩小输入后重试";
  }
  return "AI 没有返回有效的整理结果";
}

ErrorCode ai_error_code(AiError error) {
  switch (error) {
    case AiError::UnsupportedProvider:
      return ErrorCode::configuration;
    case AiError::InvalidKey:
      return ErrorCode::credentials;
    case AiError::Configuration:
      return ErrorCode::configuration;
    case AiError::Timeout:
      return ErrorCode::timeout;
    case AiError::Network:
      return ErrorCode::network;
    case AiError::Redirect:
      return ErrorCode::redirect;
    case AiError::RateLimited:
      return ErrorCode::rate_limited;
    case AiError::InsufficientBalance:
      return ErrorCode::balance;
    case AiError::Unavailable:
      return ErrorCode::unavailable;
    case AiError::Rejected:
      return ErrorCode::rejected;
    case AiError::AnswerTooLarge:
      return ErrorCode::response_too_large;
    case AiError::InvalidAnswer:
      return ErrorCode::invalid_response;
    case AiError::Truncated:
      return ErrorCode::response_truncated;
  }
  return ErrorCode::unknown;
}

std::optional<ErrorCode> draft_error_code(DraftError error) {
  switch (error) {
    case DraftError::EmptyText:
    case DraftError::TextTooLong:
      return ErrorCode::invalid_input;
    case DraftError::AnswerTooLong:
      return ErrorCode::response_too_large;
    case DraftError::InvalidJson:
    case DraftError::InvalidShape:
      return ErrorCode::invalid_response;
    case DraftError::NoTask:
      return std::nullopt;
  }
  return std::nullopt;
}

const AiProvider* find_ai_provider(std::string_view id) {
  for (const AiProvider& provider : kProviders) {
    if (provider.id == id) return &provider;
  }
  return nullptr;
}

std::string ai_provider_endpoint(const AiProvider& provider) {
  std::string origin(built_in_origin(provider.id));
  // A test program reaches every provider at the loopback fake that the test started.
  if (std::optional<std::string> fake = platform::net::test_seams::value("LARKWELL_TEST_AI_ORIGIN")) {
    origin = std::move(*fake);
  }
  return origin + std::string(provider.path);
}

Result<HttpsClient, AiError> build_ai_client() {
  platform::net::HttpsOptions options;
  options.connect_timeout = std::chrono::seconds(8);
  options.total_timeout = std::chrono::seconds(30);
  options.user_agent = std::string(kOfficialUserAgent);
  Result<HttpsClient> client = HttpsClient::build(std::move(options));
  if (!client.ok()) return AiError::Configuration;
  return std::move(client).value();
}

Result<json::SortedValue, AiError> build_chat_request_body(std::string_view provider_id,
                                                           const ExtractionPrompt& prompt) {
  const AiProvider* provider = find_ai_provider(provider_id);
  if (!provider) return AiError::UnsupportedProvider;
  json::SortedValue body = json::SortedValue::object();
  body["model"] = std::string(provider->text_model);
  body["stream"] = false;
  body["max_tokens"] = provider->text_max_tokens;
  body["response_format"] = json::SortedValue{{"type", "json_object"}};
  body["messages"] =
      json::SortedValue::array({message("system", prompt.system), message("user", prompt.user)});
  add_reasoning_switch(provider->id, body);
  return body;
}

json::SortedValue build_picture_request_body(const AiProvider& provider, const std::string& user_message,
                                             const std::vector<std::string>& pictures) {
  json::SortedValue parts = json::SortedValue::array();
  parts.push_back(json::SortedValue{{"type", "text"}, {"text", user_message}});
  for (const std::string& picture : pictures) {
    parts.push_back(
        json::SortedValue{{"type", "image_url"},
                          {"image_url", json::SortedValue{{"url", "data:image/png;base64," + picture}}}});
  }
  json::SortedValue body = json::SortedValue::object();
  body["model"] = std::string(provider.picture_model);
  body["stream"] = false;
  body["max_tokens"] = provider.picture_max_tokens;
  body["messages"] = json::SortedValue::array(
      {message("system", std::string(single_task_system_prompt())), message("user", std::move(parts))});
  return body;
}

Result<std::string, AiError> send_chat_request(const HttpsClient& client, const std::string& endpoint,
                                               std::string_view key, const json::SortedValue& body) {
  const std::string trimmed = trim_white_space(key);
  if (!key_usable(trimmed)) return AiError::InvalidKey;
  platform::net::HttpsRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Content-Type", "application/json", false},
                     {"Authorization", "Bearer " + trimmed, true}};
  request.body = json::to_text(body);
  BufferLimits limits;
  limits.cap = kChatAnswerCap;
  limits.refuse_declared_over_cap = true;
  limits.read_body_for = [](int status) { return status >= 200 && status <= 299; };
  BufferedAnswer answer = client.fetch(request, limits);
  if (!answer.transfer.head_received) {
    switch (answer.transfer.failure) {
      case TransportFailure::timeout:
        return AiError::Timeout;
      case TransportFailure::configuration:
        return AiError::Configuration;
      default:
        return AiError::Network;
    }
  }
  if (answer.head.status < 200 || answer.head.status > 299) return status_error(answer.head.status);
  if (answer.over_cap) return AiError::AnswerTooLarge;
  if (answer.transfer.failure == TransportFailure::timeout) return AiError::Timeout;
  if (answer.transfer.failure != TransportFailure::none) return AiError::Network;
  return read_chat_answer(answer.body);
}

Result<std::string, AiError> read_chat_answer(std::string_view bytes) {
  Result<chat::Response> response = parse_chat_response(bytes);
  if (!response.ok()) return AiError::InvalidAnswer;
  chat::Choice& choice = response->choice;
  if (choice.finish_reason == "length") return AiError::Truncated;
  if (choice.finish_reason != "stop") return AiError::InvalidAnswer;
  if (choice.message.role != "assistant" || !choice.message.content ||
      trim_white_space(*choice.message.content).empty()) {
    return AiError::InvalidAnswer;
  }
  return std::move(*choice.message.content);
}

Result<std::string, AiError> request_ai_batch_extraction(const HttpsClient& client,
                                                         std::string_view provider_id, std::string_view key,
                                                         const ExtractionPrompt& prompt) {
  LARKWELL_TRY(json::SortedValue body, build_chat_request_body(provider_id, prompt));
  body["max_tokens"] = kBatchMaxTokens;
  return send_chat_request(client, ai_provider_endpoint(*find_ai_provider(provider_id)), key, body);
}

Result<ExtractedDraft> extract_with_byok_provider(std::string_view provider_id, std::string_view key,
                                                  std::string_view text, const ExtractionContext& context,
                                                  const std::optional<std::vector<std::string>>& pictures,
                                                  DiagnosticsSink* diagnostics) {
  auto record = [&](OperationStage stage, std::optional<ErrorCode> code, MonotonicTime start) {
    record_operation_outcome(diagnostics, OperationKind::byok_extract, stage, code, std::nullopt,
                             std::nullopt, start);
  };

  MonotonicTime start = monotonic_now();
  Result<ExtractionPrompt, DraftError> prompt =
      pictures ? build_picture_extraction_prompt(text, context) : build_extraction_prompt(text, context);
  record(OperationStage::prepare, prompt.ok() ? std::nullopt : draft_error_code(prompt.error()), start);
  if (!prompt.ok()) return draft_failure(prompt.error());

  start = monotonic_now();
  Result<std::string, AiError> content = [&]() -> Result<std::string, AiError> {
    const Result<HttpsClient, AiError>& client = pictures ? image_client() : text_client();
    if (!client.ok()) return client.error();
    if (pictures && pictures->empty()) return AiError::Configuration;
    const AiProvider* provider = find_ai_provider(provider_id);
    if (!provider) return AiError::UnsupportedProvider;
    if (pictures) {
      return send_chat_request(*client, ai_provider_endpoint(*provider), key,
                               build_picture_request_body(*provider, prompt->user, *pictures));
    }
    LARKWELL_TRY(json::SortedValue body, build_chat_request_body(provider_id, *prompt));
    return send_chat_request(*client, ai_provider_endpoint(*provider), key, body);
  }();
  record(OperationStage::request,
         content.ok() ? std::nullopt : std::optional<ErrorCode>(ai_error_code(content.error())), start);
  if (!content.ok()) return fail(ai_error_message(content.error()));

  start = monotonic_now();
  Result<ExtractedDraft, DraftError> draft = parse_ai_draft_json(*content, context);
  record(OperationStage::parse, draft.ok() ? std::nullopt : draft_error_code(draft.error()), start);
  if (!draft.ok()) return draft_failure(draft.error());
  return std::move(draft).value();
}

}  // namespace larkwell
