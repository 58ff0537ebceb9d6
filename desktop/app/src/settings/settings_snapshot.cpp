#include "settings/settings_snapshot.h"

#include <algorithm>

#include "base/text.h"
#include "secrets/secret_store.h"
#include "store/categories.h"
#include "store/customers.h"
#include "store/settings_rows.h"

namespace larkwell {

std::string folder_display_text(const std::filesystem::path& folder) {
  return to_valid_utf8(folder.native());
}

Result<SettingsSnapshot> load_settings_snapshot(const SnapshotSources& sources) {
  OpenStorage& storage = sources.storage;
  SettingsSnapshot snapshot;
  // The base folder's, which stays where it is when the data directory moves.
  const std::filesystem::path folder = secrets_folder(storage.app_data_dir);
  for (const char* provider : kKeyProviders) {
    LARKWELL_TRY(snapshot.key_configured[provider], secret_exists(folder, provider));
  }
  LARKWELL_TRY(snapshot.settings, load_app_settings(storage.connection));
  Result<bool> start_up = sources.autostart.is_enabled();
  if (!start_up.ok()) return fail("无法读取 Windows 开机启动状态");  // the service's own text is not shown
  snapshot.settings.start_with_windows = *start_up;
  if (sources.task_lists) {
    LARKWELL_TRY(snapshot.customers, load_customer_directory(storage.connection));
    LARKWELL_TRY(snapshot.categories, load_category_directory(storage.connection));
  }
  snapshot.data_directory = folder_display_text(storage.locations.data_directory);
  snapshot.screenshot_directory = folder_display_text(storage.locations.screenshot_directory);
  snapshot.data_directory_is_default = data_directory_is_default(storage);
  snapshot.screenshot_directory_is_default = screenshot_directory_is_default(storage);
  if (storage.locations.storage_root)
    snapshot.storage_root = folder_display_text(*storage.locations.storage_root);
  snapshot.version = sources.version;
  return snapshot;
}

Result<SettingsSnapshot> load_settings_snapshot(platform::App& app, OpenStorage& storage) {
  return load_settings_snapshot(SnapshotSources{storage, app.autostart(), app.context().version});
}

Result<SettingsSnapshot> load_settings_snapshot_without_task_lists(platform::App& app, OpenStorage& storage) {
  return load_settings_snapshot(SnapshotSources{storage, app.autostart(), app.context().version, false});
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
