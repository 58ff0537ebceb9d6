#include "records/selection_snapshot_json.h"

#include "records/json_out.h"
#include "records/selection_capture_json.h"

namespace larkwell {

namespace {

void count(std::string& out, std::uint64_t value) { out += std::to_string(value); }

}  // namespace

void serialize_speech_status(const SpeechStatus& status, std::string& out) {
  out += '{';
  json_out::key(out, "id", true);
  count(out, status.id);
  json_out::key(out, "epoch");
  count(out, status.epoch);
  json_out::key(out, "captureId");
  count(out, status.capture_id);
  json_out::key(out, "translated");
  json_out::boolean(out, status.translated);
  json_out::key(out, "text");
  json_out::string(out, status.text);
  json_out::key(out, "paused");
  json_out::boolean(out, status.paused);
  json_out::key(out, "phase");
  json_out::string(out, status.phase);
  out += '}';
}

void serialize_selection_receipt_field(std::string& out, const std::optional<SelectionReceipt>& receipt) {
  json_out::key(out, "receipt");
  if (!receipt) return json_out::null(out);
  out += '{';
  json_out::key(out, "id", true);
  count(out, receipt->id);
  json_out::key(out, "text");
  json_out::string(out, receipt->text);
  out += '}';
}

void serialize_selection_preferences_field(std::string& out, const SelectionCapturePreferences& preferences) {
  json_out::key(out, "preferences");
  serialize_selection_capture_preferences(preferences, out);
}

void serialize_selection_speech_field(std::string& out, const std::optional<SpeechStatus>& speech) {
  json_out::key(out, "speech");
  if (speech) serialize_speech_status(*speech, out);
  else json_out::null(out);
}

}  // namespace larkwell
