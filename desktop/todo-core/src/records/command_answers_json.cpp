#include "records/command_answers_json.h"

#include "records/app_settings_json.h"
#include "records/directory_entries_json.h"

namespace larkwell {

void serialize_settings_snapshot(const SettingsSnapshot& s, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.key("settings").value_by([&](std::string& o) { o += write_app_settings_json(s.settings); });
  write_customers_member(w, s.customers);
  write_categories_member(w, s.categories);
  w.key("keyConfigured").begin_object();
  for (const auto& [provider, configured] : s.key_configured)
    w.key(provider).value(configured);  // ascending byte order
  w.end_object();
  w.key("dataDirectory").value(s.data_directory);
  w.key("screenshotDirectory").value(s.screenshot_directory);
  w.key("dataDirectoryIsDefault").value(s.data_directory_is_default);
  w.key("screenshotDirectoryIsDefault").value(s.screenshot_directory_is_default);
  w.key("storageRoot").value(s.storage_root);
  w.key("version").value(s.version);
  w.end_object();
}

Result<std::string> encode_app_snapshot_response(const SettingsSnapshot& snapshot) {
  std::string out;
  out.reserve(2048);
  serialize_settings_snapshot(snapshot, out);
  return out;
}

std::string encode_backup_now_result(const BackupNowResult& result) {
  json::Writer w;
  w.begin_object();
  w.key("path").value(result.path);
  w.key("message").value(result.message);
  w.key("missingAttachmentCount").value(result.missing_attachment_count);
  w.end_object();
  return w.take();
}

std::string encode_snapshot_import_result(const DataChangeResult& result) {
  json::Writer w;
  w.begin_object();
  w.key("snapshot").value_by(serialize_settings_snapshot, result.snapshot);
  w.key("message").value(result.message);
  w.key("missingAttachmentCount").value(result.missing_attachment_count);
  w.end_object();
  return w.take();
}

}  // namespace larkwell
