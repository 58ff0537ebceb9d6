#pragma once
// The commands of the settings page: the settings themselves and the AI providers' API keys. Each
// runs its work as one blocking job under the store lock and answers the settings snapshot.

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/invoke.h"
#include "settings/settings_snapshot.h"
#include "sqlite/connection.h"

namespace larkwell {

// The job of `larkwell_settings_update`: the patch is tried on the snapshot's settings, the
// session's start-up entry is switched first when the patch changes it, then the patch is stored;
// a failed store sets the entry back. The answer's `startWithWindows` is the entry's state.
Result<SettingsSnapshot> apply_settings_update(const SnapshotSources& sources, const nlohmann::json& patch);

// The jobs of `larkwell_key_save` and `larkwell_key_clear` for "glm", "qwen" or "deepseek".
Result<SettingsSnapshot> save_provider_key(const SnapshotSources& sources, std::string_view provider,
                                           std::string_view key);
Result<SettingsSnapshot> clear_provider_key(const SnapshotSources& sources, std::string_view provider);

// The jobs of the category commands: the store's change, then the snapshot showing it.
Result<SettingsSnapshot> change_categories(const SnapshotSources& sources,
                                           const std::function<Status(sqlite::Connection&)>& change);
// The jobs of the customer commands: the snapshot comes first, the change is patched into it.
Result<SettingsSnapshot> rename_customer_display(const SnapshotSources& sources,
                                                 std::string_view original_name,
                                                 std::string_view display_name);
Result<SettingsSnapshot> hide_customer(const SnapshotSources& sources, std::string_view original_name);

// The command handlers: each reads its arguments, then starts its one blocking job (commands.h).
void larkwell_settings_load(platform::InvokeRequest& request);
void larkwell_settings_update(platform::InvokeRequest& request);
void larkwell_key_save(platform::InvokeRequest& request);
void larkwell_key_clear(platform::InvokeRequest& request);
void larkwell_category_add(platform::InvokeRequest& request);
void larkwell_category_rename(platform::InvokeRequest& request);
void larkwell_category_color(platform::InvokeRequest& request);
void larkwell_category_hide(platform::InvokeRequest& request);
void larkwell_category_reorder(platform::InvokeRequest& request);
void larkwell_category_delete(platform::InvokeRequest& request);
void larkwell_customer_rename(platform::InvokeRequest& request);
void larkwell_customer_hide(platform::InvokeRequest& request);

// The snapshot as a command's JSON answer.
Result<platform::Json> snapshot_answer(const SettingsSnapshot& snapshot);

}  // namespace larkwell
