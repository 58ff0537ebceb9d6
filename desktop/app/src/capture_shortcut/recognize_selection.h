#pragma once
// Recognising what is selected in the program in front when the capture shortcut is pressed: the
// selection is copied (the primary selection of that program first) and becomes a task draft
// through smart arrange's extraction; when the extraction cannot start the copied text comes back
// as a draft all the same.

#include <optional>
#include <string>
#include <vector>

#include "capture_shortcut/selection_copy.h"
#include "platform/app.h"
#include "recognition/clipboard_capture.h"
#include "recognition/recognition.h"
#include "records/recognition_result.h"

namespace larkwell::capture {

// `copy` carries the merged notice of the capture and the restore.
RecognitionResult selection_fallback_draft(const std::string& reason, const ClipboardCapture& copy);

// The capture's notice, then the restore's.
std::optional<std::string> combine_notices(const std::optional<std::string>& capture,
                                           const std::optional<std::string>& restore);

void larkwell_recognize_selection(platform::InvokeRequest& request);

}  // namespace larkwell::capture
