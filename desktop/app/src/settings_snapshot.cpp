#include "settings_snapshot.h"

#include <algorithm>

#include "base/text.h"
#include "records/app_settings_json.h"
#include "records/directory_entries_json.h"
#include "records/json_out.h"

namespace larkwell {

void serialize_settings_snapshot(const SettingsSnapshot& s, std::string& out) {
  using namespace json_out;
  out += '{';
  key(out, "settings", true);
  out += write_app_settings_json(s.settings);
  key(out, "customers");
  out += '[';
  for (std::size_t i = 0; i < s.customers.size(); ++i) {
    if (i) out += ',';
    write_customer_entry_json(s.customers[i], out);
  }
  out += ']';
  key(out, "categories");
  out += '[';
  for (std::size_t i = 0; i < s.categories.size(); ++i) {
    if (i) out += ',';
    write_category_entry_json(s.categories[i], out);
  }
  out += ']';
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
  out.reserve(128);
  serialize_settings_snapshot(snapshot, out);  // cannot fail for these member kinds
  return out;
}

void rename_customer_in_snapshot(SettingsSnapshot& snapshot, std::string_view original_name,
                                 std::string_view display_name) {
  const std::string key = to_lowercase(original_name);
  for (CustomerEntry& entry : snapshot.customers) {
    if (to_lowercase(entry.original_name) == key) entry.display_name = std::string(display_name);
  }
  std::stable_sort(snapshot.customers.begin(), snapshot.customers.end(),
                   [](const CustomerEntry& a, const CustomerEntry& b) {
                     return to_lowercase(a.display_name) < to_lowercase(b.display_name);
                   });
}

void hide_customer_in_snapshot(SettingsSnapshot& snapshot, std::string_view original_name) {
  const std::string key = to_lowercase(original_name);
  std::erase_if(snapshot.customers,
                [&](const CustomerEntry& entry) { return to_lowercase(entry.original_name) == key; });
}

}  // namespace larkwell
