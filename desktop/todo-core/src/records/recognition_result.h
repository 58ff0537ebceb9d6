#pragma once
// What a recognition (clipboard, attachment, capture shortcut) answers: an AI draft with a title,
// a "local" draft that keeps only what was captured, or nothing. Also the two date warnings an
// extraction can raise.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace larkwell {

enum class DateWarning : std::uint8_t { InvalidReceivedDate = 0, InvalidDueDate = 1 };

// A draft filled without a model's title.
struct RecognitionDraft {
  std::vector<std::string> attachment_paths;  // attachment ids, in the order the capture stored them
  std::optional<std::string> customer_name;
  std::optional<std::string> note;

  bool operator==(const RecognitionDraft&) const = default;
};

// A draft with a title from the extraction.
struct AiDraft {
  std::string title;  // trimmed, never empty
  std::vector<std::string> attachment_paths;
  std::optional<std::string> customer_name;
  std::optional<std::string> note;
  std::optional<std::string> received_at;
  std::optional<std::string> due_at;

  bool operator==(const AiDraft&) const = default;
};

struct AiRecognition {
  AiDraft draft;
  std::optional<std::string> message;  // what the user should check

  bool operator==(const AiRecognition&) const = default;
};

struct LocalRecognition {
  RecognitionDraft draft;
  std::string message;
  std::optional<bool> failure;  // true when the extraction failed with an error

  bool operator==(const LocalRecognition&) const = default;
};

struct EmptyRecognition {
  std::string message;

  bool operator==(const EmptyRecognition&) const = default;
};

// Written with `kind` "ai", "local" or "empty".
using RecognitionResult = std::variant<AiRecognition, LocalRecognition, EmptyRecognition>;

}  // namespace larkwell
