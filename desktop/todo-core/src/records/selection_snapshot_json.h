#pragma once
// The members of the selection snapshot that the records write: each writer adds one member to the
// snapshot writer's open object; compact, in declaration order.

#include <optional>
#include <string>

#include "json/writer.h"
#include "records/selection_capture.h"
#include "records/selection_snapshot.h"

namespace larkwell {

// {"id","epoch","captureId","translated","text","paused","phase"}; the voice and the rectangle
// stay out. Also the answer of the read-aloud commands.
void serialize_speech_status(const SpeechStatus& status, std::string& out);

// "receipt":null or "receipt":{"id","text"}; the rectangle stays out.
void serialize_selection_receipt_field(json::Writer& out, const std::optional<SelectionReceipt>& receipt);
// "preferences":{"enabled","excludedApps","actions"}
void serialize_selection_preferences_field(json::Writer& out, const SelectionCapturePreferences& preferences);
// "speech":null or "speech":{...} as serialize_speech_status writes it.
void serialize_selection_speech_field(json::Writer& out, const std::optional<SpeechStatus>& speech);

}  // namespace larkwell
