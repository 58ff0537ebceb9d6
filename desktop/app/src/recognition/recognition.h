#pragma once
// Recognising captured content into a task draft: copied text, a picture read from the clipboard
// or a stored screenshot goes to smart arrange (the official service, or the user's own provider
// key) and the outcome becomes a RecognitionResult. Nothing is extracted by fixed rules here: an
// extraction that fails or finds nothing leaves a "local" draft that keeps what was captured.
// One recognition runs at a time (RecognitionBusyGuard); the store lock is held only for short
// reads, never across the clipboard, a file read, the OCR or a request.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "extraction/extraction_prompt.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "recognition/clipboard_capture.h"
#include "recognition/official_extraction.h"
#include "records/recognition_result.h"

namespace larkwell {

inline constexpr std::size_t kOcrTextLimit = 4000;  // characters
inline constexpr std::string_view kOcrTextCutMark = "…（内容过长已截断）";

// "{first}；{second}": how two messages, or a message and a notice, are joined.
std::string join_messages(std::string first, std::string_view second);

// An extraction's outcome: no draft, the failure (its user message, and kNothingArranged for an
// answer that held no task), or the draft.
using ExtractionOutcome = std::variant<std::monostate, Error, ExtractedDraft>;

// The result of an extraction's outcome for the draft built from the capture, with the capture's
// notice.
RecognitionResult build_recognition_result(RecognitionDraft draft, const ExtractionOutcome& outcome,
                                           const std::optional<std::string>& notice);

// The route as smart arrange is set; with the official source only when the service can serve now
// (configured, and an account signed in), else the message that says why.
Result<RecognitionRoute> resolve_recognition_route(platform::App& app);

// The context of one extraction: the route's time, and whether no text was captured.
ExtractionContext recognition_context(const RecognitionRoute& route, bool text_absent);

// One extraction along the route; `screenshots` given means the pictures are sent. Without
// captured text, a refusal to arrange reads as one about the screenshot.
ExtractionOutcome run_extraction(platform::App& app, const RecognitionRoute& route, std::string_view text,
                                 const ExtractionContext& context,
                                 const std::optional<std::vector<std::string>>& screenshots);

// A stored screenshot: the official service gets the picture; the own key sends it to the vision
// model and, when that fails at any point, the picture's OCR text to the text model.
ExtractionOutcome extract_from_screenshot(platform::App& app, const RecognitionRoute& route,
                                          std::string_view id, const ExtractionContext& context);

// The text in a stored screenshot, read with the store lock released.
Result<std::string> read_screenshot_text(platform::App& app, std::string_view id);

// Trimmed, and cut to its first 4,000 characters with the cut mark when longer.
std::string cap_ocr_text(std::string_view text);

// The recognition of what a capture read, after the read: text goes to the extraction as read,
// else the picture, else the stored attachments alone make a local draft.
RecognitionResult recognize_capture(platform::App& app, const RecognitionRoute& route,
                                    const ClipboardCapture& capture);

void larkwell_recognize_clipboard(platform::InvokeRequest& request);
void larkwell_recognize_attachment(platform::InvokeRequest& request);

}  // namespace larkwell
