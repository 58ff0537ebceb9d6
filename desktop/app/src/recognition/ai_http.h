#pragma once
// Extraction with the user's own API key at one of three chat-completion providers: Zhipu GLM
// (`glm`), Alibaba DashScope in its OpenAI-compatible mode (`qwen`) and DeepSeek (`deepseek`).
// The prompt and the reading of the answer are extraction_prompt's; this module builds the
// provider's request, sends it with the key as the bearer token and turns every failure into an
// AiError with its user message. The key is never logged or recorded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "extraction/extraction_prompt.h"
#include "json/value.h"
#include "kit/diagnostics_sink.h"
#include "platform/net/https_client.h"
#include "records/error_code.h"

namespace larkwell {

inline constexpr std::size_t kChatAnswerCap = 131'072;

enum class AiError : std::uint8_t {
  UnsupportedProvider = 0,
  InvalidKey = 1,
  Configuration = 2,
  Timeout = 3,
  Network = 4,
  Redirect = 5,
  RateLimited = 6,
  InsufficientBalance = 7,
  Unavailable = 8,
  Rejected = 9,
  AnswerTooLarge = 10,
  InvalidAnswer = 11,
  Truncated = 12,
};

std::string ai_error_message(AiError error);
ErrorCode ai_error_code(AiError error);
// The code a diagnostics record carries for a draft failure; none for NoTask, which counts as a
// stage that succeeded.
std::optional<ErrorCode> draft_error_code(DraftError error);

struct AiProvider {
  std::string_view id;
  std::string_view text_model;
  std::uint32_t text_max_tokens;
  std::string_view picture_model;
  std::uint32_t picture_max_tokens;
  std::string_view path;
};

// Exact, lower case: "glm", "qwen", "deepseek"; anything else is none.
const AiProvider* find_ai_provider(std::string_view id);
// The provider's chat-completion address: its built-in host and its path.
std::string ai_provider_endpoint(const AiProvider& provider);

// Connect 8 s, 30 s for a whole request, no redirects, the program's user agent.
Result<platform::net::HttpsClient, AiError> build_ai_client();

// The text-mode body: model, stream false, max_tokens, a JSON-object response format, the two
// messages and the provider's switch that keeps reasoning short.
Result<json::SortedValue, AiError> build_chat_request_body(std::string_view provider_id,
                                                           const ExtractionPrompt& prompt);
// The picture-mode body: the picture model, the single-task system prompt and a user message of
// the text part followed by one image part per picture (PNG, standard Base64).
json::SortedValue build_picture_request_body(const AiProvider& provider, const std::string& user_message,
                                             const std::vector<std::string>& pictures);

Result<std::string, AiError> send_chat_request(const platform::net::HttpsClient& client,
                                               const std::string& endpoint, std::string_view key,
                                               const json::SortedValue& body);
Result<std::string, AiError> read_chat_answer(std::string_view bytes);

// The selection card's road: the batch prompt's text request, max_tokens 4096 for every provider.
Result<std::string, AiError> request_ai_batch_extraction(const platform::net::HttpsClient& client,
                                                         std::string_view provider_id, std::string_view key,
                                                         const ExtractionPrompt& prompt);

// One extraction of captured content, each of its three stages recorded; pictures given (even an
// empty list) mean picture mode. The failure is the user message.
Result<ExtractedDraft> extract_with_byok_provider(std::string_view provider_id, std::string_view key,
                                                  std::string_view text, const ExtractionContext& context,
                                                  const std::optional<std::vector<std::string>>& pictures,
                                                  DiagnosticsSink* diagnostics);

}  // namespace larkwell
