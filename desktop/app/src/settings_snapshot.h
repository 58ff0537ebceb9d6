#pragma once
// Everything the settings page shows, built fresh under the store lock for every answer of the
// settings, category, customer and API key commands, and never kept.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "local/storage.h"
#include "platform/app.h"
#include "platform/services.h"
#include "records/app_settings.h"
#include "records/directory_entries.h"

namespace larkwell {

struct SettingsSnapshot {
  AppSettings settings;  // `startWithWindows` mirrors the session's start-up entry
  std::vector<CustomerEntry> customers;
  std::vector<CategoryEntry> categories;
  std::map<std::string, bool> key_configured;  // by provider id, ascending
  std::string data_directory;
  std::string screenshot_directory;
  bool data_directory_is_default = false;
  bool screenshot_directory_is_default = false;
  std::optional<std::string> storage_root;
  std::string version;

  bool operator==(const SettingsSnapshot&) const = default;
};

// The providers whose API keys the secret store keeps, in the order they are checked.
inline constexpr const char* kKeyProviders[] = {"deepseek", "qwen", "glm"};

// What a snapshot is built from: the open store (the caller holds the store lock), the session's
// start-up entry and the program's version.
struct SnapshotSources {
  OpenStorage& storage;
  platform::Autostart& autostart;
  std::string version;
};

// Reads the key entries, the settings, the start-up entry and both lists, in that order; the
// first failure is the answer and nothing gathered so far is kept.
Result<SettingsSnapshot> load_settings_snapshot(const SnapshotSources& sources);
Result<SettingsSnapshot> load_settings_snapshot(platform::App& app, OpenStorage& storage);

// A folder as the page shows it: UTF-8, U+FFFD for parts that have no UTF-8 form.
std::string folder_display_text(const std::filesystem::path& folder);

// Compact JSON, members in declaration order; `storageRoot` null when absent.
void serialize_settings_snapshot(const SettingsSnapshot& snapshot, std::string& out);
// A command's whole answer.
Result<std::string> encode_app_snapshot_response(const SettingsSnapshot& snapshot);

// The answer of a customer rename, patched into the snapshot taken before it: every entry of that
// customer (ignoring case) shows the new name, and the list is sorted again by display name.
void rename_customer_in_snapshot(SettingsSnapshot& snapshot, std::string_view original_name,
                                 std::string_view display_name);
// The answer of hiding a customer: its entries leave the list.
void hide_customer_in_snapshot(SettingsSnapshot& snapshot, std::string_view original_name);

}  // namespace larkwell
