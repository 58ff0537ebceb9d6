#pragma once
// Recognising what is selected in the program in front when the capture shortcut is pressed: the
// selection is copied (the primary selection of that program first) and becomes a task draft
// through smart arrange's extraction; when the extraction cannot start the copied text comes back
// as a draft all the same.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "extraction_prompt.h"
#include "platform/app.h"
#include "records/recognition_result.h"

namespace larkwell::capture {

// What one copy gave: the text and the attachments it stored, with the notices that go with it.
struct CopiedSelection {
  std::string captured_text;
  std::vector<std::string> attachment_ids;
  std::optional<std::string> notice;
};

// An extraction's outcome: no draft, the user message, or the draft.
using ExtractionOutcome = std::variant<std::monostate, std::string, ExtractedDraft>;

RecognitionResult build_recognition_result(RecognitionDraft draft, const ExtractionOutcome& outcome,
                                           const std::optional<std::string>& notice);
RecognitionResult selection_fallback_draft(const std::string& reason, const CopiedSelection& copy);

// The copy of the target's selection, or the user message.
Result<CopiedSelection> copy_foreground_selection(platform::App& app, const std::string& trigger_key,
                                                  std::uint64_t target_window, pid_t target_process);

void larkwell_recognize_selection(platform::InvokeRequest& request);

}  // namespace larkwell::capture
