#include "records/status_answers_json.h"

namespace larkwell {

void serialize_update_release_field(json::Writer& out, const std::optional<UpdateRelease>& release) {
  out.key("release");
  if (!release) {
    out.null();
    return;
  }
  out.begin_object();
  out.key("version").value(release->version);
  out.key("releaseNotes").value(release->release_notes);
  out.key("publishedAt").value(release->published_at);
  out.end_object();
}

std::string encode_update_status(const UpdateStatus& status) {
  json::Writer out;
  out.begin_object();
  out.key("currentVersion").value(status.current_version);
  out.key("channel").value(status.channel);
  out.key("installationMode").value(status.installation_mode);
  out.key("available").value(status.available);
  serialize_update_release_field(out, status.release);
  out.end_object();
  return out.take();
}

std::string encode_selection_shortcut_status(const SelectionShortcutStatus& status) {
  json::Writer out;
  out.begin_object();
  out.key("shortcut").value(status.shortcut);
  out.key("active").value(status.active);
  out.key("error").value(status.error);
  out.end_object();
  return out.take();
}

std::string encode_semantic_search_status(const SemanticSearchStatus& status) {
  json::Writer out;
  out.begin_object();
  out.key("available").value(status.available);
  out.key("modelReady").value(status.model_ready);
  out.key("engineLoaded").value(status.engine_loaded);
  out.key("prepareState").value(status.prepare_state);
  out.key("prepareReason").value(status.prepare_reason);
  out.end_object();
  return out.take();
}

}  // namespace larkwell
