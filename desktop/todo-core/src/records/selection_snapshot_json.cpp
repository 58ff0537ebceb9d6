#include "records/selection_snapshot_json.h"

#include "records/selection_capture_json.h"

namespace larkwell {

void serialize_speech_status(const SpeechStatus& status, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("id").value(status.id);
  w.key("epoch").value(status.epoch);
  w.key("captureId").value(status.capture_id);
  w.key("translated").value(status.translated);
  w.key("text").value(status.text);
  w.key("paused").value(status.paused);
  w.key("phase").value(status.phase);
  w.end_object();
}

void serialize_selection_receipt_field(json::Writer& out, const std::optional<SelectionReceipt>& receipt) {
  out.key("receipt");
  if (!receipt) {
    out.null();
    return;
  }
  out.begin_object();
  out.key("id").value(receipt->id);
  out.key("text").value(receipt->text);
  out.end_object();
}

void serialize_selection_preferences_field(json::Writer& out,
                                           const SelectionCapturePreferences& preferences) {
  out.key("preferences").value_by(serialize_selection_capture_preferences, preferences);
}

void serialize_selection_speech_field(json::Writer& out, const std::optional<SpeechStatus>& speech) {
  out.key("speech");
  if (speech)
    out.value_by(serialize_speech_status, *speech);
  else
    out.null();
}

}  // namespace larkwell
