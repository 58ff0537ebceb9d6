#pragma once
// The extraction prompt that every model road shares, and the reading of a model's answer into
// task drafts: the fixed Chinese system prompt (one task, or up to 20 for the selection card), the
// user message that carries the local time, the kind of input and the whole text, and the checks
// that decide when an answer is unusable. Pure computation on texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "records/recognition_result.h"

namespace larkwell {

inline constexpr std::size_t kExtractionTextLimit = 12000;  // characters
inline constexpr std::size_t kModelAnswerLimit = 65536;     // bytes

struct ExtractionContext {
  OffsetDateTime now;  // the machine's local time when the operation started, with its offset
  bool from_ocr = false;
};

struct ExtractionPrompt {
  std::string system;
  std::string user;
};

struct ExtractedDraft {
  std::vector<DateWarning> warnings;
  std::optional<std::string> customer_name;
  std::optional<std::string> title;
  std::optional<std::string> note;
  std::optional<std::string> received_at;
  std::optional<std::string> due_at;

  bool operator==(const ExtractedDraft&) const = default;
};

enum class DraftError : std::uint8_t {
  EmptyText = 0,
  TextTooLong = 1,
  AnswerTooLong = 2,
  InvalidJson = 3,
  InvalidShape = 4,
  NoTask = 5,
};
std::string draft_error_message(DraftError error);

// The failure of an answer that holds no task: the caller keeps what was captured and says so
// instead of reporting an error.
inline constexpr ErrorKind kNothingArranged{"nothing_arranged"};

// A draft error as the failure a caller answers: its message, and for NoTask that kind.
Error draft_failure(DraftError error);

// The single-task system prompt, byte for byte.
std::string_view single_task_system_prompt();

// The user message for `text` (the untrimmed input) with a source note of the caller's.
std::string build_user_message(std::string_view text, const ExtractionContext& context,
                               std::string_view source_note);

Result<ExtractionPrompt, DraftError> build_extraction_prompt(std::string_view text,
                                                             const ExtractionContext& context);
// With screenshots beside the text: the single-task prompt, the text (which may be blank) noted as
// coming with the pictures.
Result<ExtractionPrompt, DraftError> build_picture_extraction_prompt(std::string_view text,
                                                                     const ExtractionContext& context);
Result<ExtractionPrompt, DraftError> build_batch_extraction_prompt(std::string_view text,
                                                                   const ExtractionContext& context);

// `answer` is the model's message content as received (untrimmed).
Result<ExtractedDraft, DraftError> parse_ai_draft_json(std::string_view answer,
                                                       const ExtractionContext& context);
Result<std::vector<ExtractedDraft>, DraftError> parse_ai_batch_json(std::string_view answer,
                                                                    const ExtractionContext& context);

// The JSON text inside a code fence around a model answer (or the trimmed answer when it has none).
Result<std::string, DraftError> strip_json_code_fence(std::string_view answer);

// The JSON form the selection card and the capture drafts carry: members sorted by name,
// `attachmentPaths` always an empty array.
std::string write_extracted_draft(const ExtractedDraft& draft);

}  // namespace larkwell
