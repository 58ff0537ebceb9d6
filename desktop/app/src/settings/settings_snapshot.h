#pragma once
// Building the settings snapshot (records/settings_snapshot.h) from the open store, and patching
// it for the customer commands' answers.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "local/storage.h"
#include "platform/app.h"
#include "platform/services.h"
#include "records/command_answers_json.h"
#include "records/settings_snapshot.h"

namespace larkwell {

// The providers whose API keys the secret store keeps, in the order they are checked.
inline constexpr const char* kKeyProviders[] = {"deepseek", "qwen", "glm"};

// What a snapshot is built from: the open store (the caller holds the store lock), the session's
// start-up entry and the program's version.
struct SnapshotSources {
  OpenStorage& storage;
  platform::Autostart& autostart;
  std::string version;
  // Without the customer and category lists, for a caller that makes them itself from the tasks
  // it is about to store (a restore): the store's own would be read from every task it replaces.
  bool task_lists = true;
};

// Reads the key entries, the settings, the start-up entry and both lists, in that order; the
// first failure is the answer and nothing gathered so far is kept.
Result<SettingsSnapshot> load_settings_snapshot(const SnapshotSources& sources);
Result<SettingsSnapshot> load_settings_snapshot(platform::App& app, OpenStorage& storage);
Result<SettingsSnapshot> load_settings_snapshot_without_task_lists(platform::App& app, OpenStorage& storage);

// A folder as the page shows it: UTF-8, U+FFFD for parts that have no UTF-8 form.
std::string folder_display_text(const std::filesystem::path& folder);

// The answer of a customer rename, patched into the snapshot taken before it: every entry of that
// customer (ignoring case) shows the new name, and the list is sorted again by display name.
void rename_customer_in_snapshot(SettingsSnapshot& snapshot, std::string_view original_name,
                                 std::string_view display_name);
// The answer of hiding a customer: its entries leave the list.
void hide_customer_in_snapshot(SettingsSnapshot& snapshot, std::string_view original_name);

}  // namespace larkwell
