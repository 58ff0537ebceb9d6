#include "records/command_answers_json.h"

#include "records/app_settings_json.h"
#include "records/directory_entries_json.h"
#include "records/json_out.h"

namespace larkwell {

void serialize_settings_snapshot(const SettingsSnapshot& s, std::string& out) {
  using namespace json_out;
  out += '{';
  key(out, "settings", true);
  out += write_app_settings_json(s.settings);
  write_customers_member(out, s.customers);
  write_categories_member(out, s.categories);
  key(out, "keyConfigured");
  out += '{';
  bool first = true;
  for (const auto& [provider, configured] : s.key_configured) {  // ascending byte order
    if (!first) out += ',';
    first = false;
    string(out, provider);
    out += ':';
    boolean(out, configured);
  }
  out += '}';
  key(out, "dataDirectory"); string(out, s.data_directory);
  key(out, "screenshotDirectory"); string(out, s.screenshot_directory);
  key(out, "dataDirectoryIsDefault"); boolean(out, s.data_directory_is_default);
  key(out, "screenshotDirectoryIsDefault"); boolean(out, s.screenshot_directory_is_default);
  key(out, "storageRoot"); optional_string(out, s.storage_root);
  key(out, "version"); string(out, s.version);
  out += '}';
}

Result<std::string> encode_app_snapshot_response(const SettingsSnapshot& snapshot) {
  std::string out;
  out.reserve(2048);
  serialize_settings_snapshot(snapshot, out);
  return out;
}

std::string encode_backup_now_result(const BackupNowResult& result) {
  using namespace json_out;
  std::string out = "{";
  key(out, "path", true); string(out, result.path);
  key(out, "message"); string(out, result.message);
  key(out, "missingAttachmentCount"); out += std::to_string(result.missing_attachment_count);
  out += '}';
  return out;
}

std::string encode_snapshot_import_result(const DataChangeResult& result) {
  using namespace json_out;
  std::string out = "{";
  key(out, "snapshot", true); serialize_settings_snapshot(result.snapshot, out);
  key(out, "message"); string(out, result.message);
  key(out, "missingAttachmentCount"); out += std::to_string(result.missing_attachment_count);
  out += '}';
  return out;
}

}  // namespace larkwell
