#include "settings/settings_commands.h"

#include "base/text.h"
#include "json/read.h"
#include "kit/commands.h"
#include "kit/events.h"
#include "kit/listeners.h"
#include "secrets/secret_store.h"
#include "settings/patch.h"
#include "store/categories.h"
#include "store/customers.h"
#include "store/settings_rows.h"

namespace larkwell {

namespace {

bool is_key_provider(std::string_view provider) {
  for (const char* p : kKeyProviders) {
    if (provider == p) return true;
  }
  return false;
}

Status set_start_up_entry(platform::Autostart& autostart, bool enabled) {
  return enabled ? autostart.enable() : autostart.disable();
}

SnapshotSources sources_of(platform::App& app, OpenStorage& storage) {
  return SnapshotSources{storage, app.autostart(), app.context().version};
}

Result<std::vector<std::string>> read_texts(const json::Value& value) {
  std::vector<std::string> texts;
  LARKWELL_TRY_STATUS(json::read_into(value, texts));
  return texts;
}

// One job under the store lock builds the answer; after a success and outside the lock the
// after-work runs, then the snapshot is answered.
void snapshot_command(platform::InvokeRequest& request,
                      std::function<Result<SettingsSnapshot>(platform::App&, OpenStorage&)> work,
                      std::function<void(platform::App&, const SettingsSnapshot&)> after = {}) {
  run_command_job(request, [work = std::move(work), after = std::move(after)](platform::InvokeRequest& r) {
    platform::App& app = *r.app;
    Result<SettingsSnapshot> done =
        read_storage(app, [&](OpenStorage& storage) { return work(app, storage); });
    if (!done.ok()) return (void)r.resolver.reject(done.message());
    if (after) after(app, *done);
    Result<platform::Json> encoded = snapshot_answer(*done);
    if (!encoded.ok()) return (void)r.resolver.reject(encoded.message());
    r.resolver.resolve(std::move(encoded).value());
  });
}

// A category command: its arguments read, then the change and the snapshot in one job.
void category_command(platform::InvokeRequest& request, std::function<Status(sqlite::Connection&)> change,
                      std::function<void(platform::App&, const SettingsSnapshot&)> after = {}) {
  snapshot_command(
      request,
      [change = std::move(change)](platform::App& app, OpenStorage& storage) {
        return change_categories(sources_of(app, storage), change);
      },
      std::move(after));
}

}  // namespace

Result<platform::Json> snapshot_answer(const SettingsSnapshot& snapshot) {
  LARKWELL_TRY(std::string text, encode_app_snapshot_response(snapshot));
  return json_answer(text);
}

Result<SettingsSnapshot> apply_settings_update(const SnapshotSources& sources, const nlohmann::json& patch) {
  LARKWELL_TRY(SettingsSnapshot snapshot, load_settings_snapshot(sources));
  // A trial merge tells the new start-up value before the entry is touched.
  LARKWELL_TRY(AppSettings next, apply_settings_patch(snapshot.settings, patch));

  Result<bool> previous = sources.autostart.is_enabled();
  if (!previous.ok()) return fail("无法读取 Windows 开机启动状态");
  const bool change_entry = patch.contains("startWithWindows") && next.start_with_windows != *previous;
  if (change_entry && !set_start_up_entry(sources.autostart, next.start_with_windows).ok()) {
    return fail("Windows 未能更改开机启动设置");
  }

  // The patch itself is stored, so the stored member keeps its own value unless the patch sets it.
  Result<AppSettings> stored = update_app_settings(sources.storage.connection, patch);
  if (!stored.ok()) {
    if (change_entry && !set_start_up_entry(sources.autostart, *previous).ok()) {
      return fail(stored.message() + "；开机启动状态未能还原，请重新检查设置");
    }
    return std::move(stored).error();
  }

  snapshot.settings = std::move(next);
  if (!change_entry) snapshot.settings.start_with_windows = *previous;
  return snapshot;
}

Result<SettingsSnapshot> save_provider_key(const SnapshotSources& sources, std::string_view provider,
                                           std::string_view key) {
  LARKWELL_TRY(SettingsSnapshot snapshot, load_settings_snapshot(sources));
  if (!is_key_provider(provider)) return fail("不支持的 AI 服务商");
  LARKWELL_TRY_STATUS(write_secret(secrets_folder(sources.storage.app_data_dir), provider, key));
  snapshot.key_configured[std::string(provider)] = true;
  return snapshot;
}

Result<SettingsSnapshot> clear_provider_key(const SnapshotSources& sources, std::string_view provider) {
  LARKWELL_TRY(SettingsSnapshot snapshot, load_settings_snapshot(sources));
  if (!is_key_provider(provider)) return fail("不支持的 AI 服务商");
  LARKWELL_TRY_STATUS(remove_secret(secrets_folder(sources.storage.app_data_dir), provider));
  snapshot.key_configured[std::string(provider)] = false;
  return snapshot;
}

Result<SettingsSnapshot> change_categories(const SnapshotSources& sources,
                                           const std::function<Status(sqlite::Connection&)>& change) {
  LARKWELL_TRY_STATUS(change(sources.storage.connection));
  // The change stays stored even when the snapshot cannot be built.
  return load_settings_snapshot(sources);
}

Result<SettingsSnapshot> rename_customer_display(const SnapshotSources& sources,
                                                 std::string_view original_name,
                                                 std::string_view display_name) {
  LARKWELL_TRY(SettingsSnapshot snapshot, load_settings_snapshot(sources));
  LARKWELL_TRY_STATUS(rename_customer(sources.storage.connection, original_name, display_name));
  rename_customer_in_snapshot(snapshot, original_name, trim_white_space(display_name));
  return snapshot;
}

Result<SettingsSnapshot> hide_customer(const SnapshotSources& sources, std::string_view original_name) {
  LARKWELL_TRY(SettingsSnapshot snapshot, load_settings_snapshot(sources));
  LARKWELL_TRY_STATUS(set_customer_hidden(sources.storage.connection, original_name));
  hide_customer_in_snapshot(snapshot, original_name);
  return snapshot;
}

void larkwell_settings_load(platform::InvokeRequest& request) {
  snapshot_command(request, [](platform::App& app, OpenStorage& storage) {
    return load_settings_snapshot(sources_of(app, storage));
  });
}

void larkwell_settings_update(platform::InvokeRequest& request) {
  // Any JSON value, null included; the merge refuses what is not an object.
  LARKWELL_ARG(
      json::Value patch,
      ArgReader(request).required("patch", [](const json::Value& v) -> Result<json::Value> { return v; }));
  snapshot_command(
      request,
      [patch = nlohmann::json(patch)](platform::App& app, OpenStorage& storage) {
        return apply_settings_update(sources_of(app, storage), patch);
      },
      [](platform::App& app, const SettingsSnapshot& answer) {
        // Sent after every successful update, changed or not; a failed emit changes nothing. The
        // ball and the tray's menu then follow the settings, and the selection windows with them.
        // No task's row is written: the ball reads its settings again, not its list.
        (void)app.emit(kFloatingEnabledEvent, platform::Json(answer.settings.floating_ball_enabled));
        static const std::vector<std::string> no_rows;
        DataChange change;
        change.task_ids = &no_rows;
        notify_data_listeners(app, change);
        notify_settings_saved(app);
      });
}

void larkwell_key_save(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string provider, args.text("provider"));
  LARKWELL_ARG(std::string key, args.text("key"));
  snapshot_command(request, [provider, key](platform::App& app, OpenStorage& storage) {
    return save_provider_key(sources_of(app, storage), provider, key);
  });
}

void larkwell_key_clear(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::string provider, ArgReader(request).text("provider"));
  snapshot_command(request, [provider](platform::App& app, OpenStorage& storage) {
    return clear_provider_key(sources_of(app, storage), provider);
  });
}

void larkwell_category_add(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::string name, ArgReader(request).text("name"));
  category_command(request, [name](sqlite::Connection& db) { return add_category(db, name); });
}

void larkwell_category_rename(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string original, args.text("originalName"));
  LARKWELL_ARG(std::string display, args.text("displayName"));
  category_command(request, [original, display](sqlite::Connection& db) {
    return rename_category(db, original, display);
  });
}

void larkwell_category_color(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string original, args.text("originalName"));
  LARKWELL_ARG(std::string color, args.text("color"));
  category_command(
      request, [original, color](sqlite::Connection& db) { return set_category_color(db, original, color); });
}

void larkwell_category_hide(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string original, args.text("originalName"));
  LARKWELL_ARG(bool hidden, args.boolean("hidden"));
  category_command(request, [original, hidden](sqlite::Connection& db) {
    return set_category_hidden(db, original, hidden);
  });
}

void larkwell_category_reorder(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::vector<std::string> order, ArgReader(request).required("order", read_texts));
  category_command(request, [order](sqlite::Connection& db) { return reorder_categories(db, order); });
}

void larkwell_category_delete(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::string original, ArgReader(request).text("originalName"));
  category_command(
      request,
      [original](sqlite::Connection& db) -> Status {
        LARKWELL_TRY_STATUS(delete_category(db, original));  // the count of tasks changed is not needed
        return {};
      },
      [](platform::App& app, const SettingsSnapshot&) { notify_data_changed(app); });
}

void larkwell_customer_rename(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string original, args.text("originalName"));
  LARKWELL_ARG(std::string display, args.text("displayName"));
  snapshot_command(request, [original, display](platform::App& app, OpenStorage& storage) {
    return rename_customer_display(sources_of(app, storage), original, display);
  });
}

void larkwell_customer_hide(platform::InvokeRequest& request) {
  LARKWELL_ARG(std::string original, ArgReader(request).text("originalName"));
  snapshot_command(request, [original](platform::App& app, OpenStorage& storage) {
    return hide_customer(sources_of(app, storage), original);
  });
}

}  // namespace larkwell
