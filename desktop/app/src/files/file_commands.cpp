#include "files/file_commands.h"

#include <variant>

#include "archive/reader.h"
#include "archive/restore.h"
#include "archive/writer.h"
#include "base/percent.h"
#include "base/text.h"
#include "base/time.h"
#include "files/pending_files.h"
#include "json/writer.h"
#include "kit/commands.h"
#include "local/directory_move.h"
#include "markdown/export.h"
#include "settings/settings_snapshot.h"
#include "store/categories.h"
#include "store/customers.h"
#include "store/list.h"

namespace larkwell {

namespace fs = std::filesystem;
using platform::InvokeRequest;

namespace {

using DialogAnswer = Result<std::optional<fs::path>>;

platform::FileDialogOptions dialog(std::string title,
                                   std::optional<platform::FileFilter> filter = std::nullopt,
                                   std::string file_name = {}) {
  platform::FileDialogOptions options;
  options.title = std::move(title);
  if (filter) options.filters.push_back(std::move(*filter));
  options.file_name = std::move(file_name);
  return options;
}

std::string now_for_file_name() { return format_local(to_time_point(wall_now()), "%Y%m%d-%H%M%S"); }

// {"message","missingAttachmentCount"}: what the export commands answer. The count stands beside
// the message, not only inside its text, because the page shows it on its own.
std::string export_result(std::string_view message, std::uint64_t missing) {
  json::Writer w;
  w.begin_object().key("message").value(message).key("missingAttachmentCount").value(missing).end_object();
  return w.take();
}

std::string snapshot_import_result(const SettingsSnapshot& snapshot, std::string_view message,
                                   std::uint64_t missing) {
  std::string out = "{\"snapshot\":";
  serialize_settings_snapshot(snapshot, out);
  out += ",\"message\":";
  json::append_string(out, message);
  out += ",\"missingAttachmentCount\":" + std::to_string(missing) + "}";
  return out;
}

template <class T>
void answer_file_text(InvokeRequest& r, const Result<T>& result) {
  if (!result.ok()) return (void)r.resolver.reject(result.message());
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (!*result) return (void)r.resolver.resolve(nullptr);
    r.resolver.resolve_text(**result);
  } else {
    r.resolver.resolve_text(*result);
  }
}

}  // namespace

std::string format_backup_export_message(const fs::path& path, std::uint64_t missing) {
  std::string out = "任务和本机附件已备份到 " + folder_display_text(path) +
                    "，包内附使用说明；不含登录凭据、API Key 和本机设置。";
  if (missing > 0)
    out +=
        "有 " + std::to_string(missing) + " 个附件引用在本机缺少文件，已列入缺失清单；这不是附件齐全的备份。";
  return out;
}

std::string format_restore_confirmation(std::uint64_t missing) {
  std::string out =
      "将替换当前任务并恢复包内附件，恢复前自动备份原记录。登录凭据、API Key 和本机设置保持当前值。";
  if (missing > 0)
    out += "该备份有 " + std::to_string(missing) + " 个缺失附件，只能恢复引用，不能找回这些文件。";
  return out;
}

std::string format_move_message(std::uint64_t missing) {
  std::string out = "保存位置已更换，原目录副本已保留。";
  if (missing > 0) out += "有 " + std::to_string(missing) + " 个附件原本就未在本机找到，本次未能补齐。";
  return out;
}

Result<fs::path> local_path_of(const fs::path& answer, std::string_view message) {
  const std::string& text = answer.native();
  if (!text.starts_with("file:")) {
    if (answer.is_absolute()) return answer;
    return fail(std::string(message));
  }
  auto path = local_path_of_file_uri(text);
  if (!path) return fail(std::string(message));
  return fs::path(std::move(*path));
}

std::optional<fs::path> choose_empty_folder_dialog(platform::App& app) {
  return app.dialogs().pick_folder(dialog("选择新的空文件夹"));
}

void larkwell_export_backup(InvokeRequest& request) {
  run_command_job(request, [](InvokeRequest& r) {
    platform::App& app = *r.app;
    DialogAnswer chosen = run_blocking_command("备份位置选择未完成", [&]() -> DialogAnswer {
      return app.dialogs().save_file(dialog("导出任务和附件备份",
                                            platform::FileFilter{"Larkwell 备份", {"zip"}},
                                            "Larkwell-" + now_for_file_name() + ".zip"));
    });
    if (!chosen) return (void)r.resolver.reject(chosen.message());
    if (!*chosen) return (void)r.resolver.resolve(nullptr);
    auto path = local_path_of(**chosen, "请选择本机文件位置");
    if (!path) return (void)r.resolver.reject(path.message());
    Result<std::string> done = run_blocking_command([&] {
      return with_storage(app, [&](OpenStorage& store) -> Result<std::string> {
        LARKWELL_TRY(BackupExportCounts counts, export_backup(store, *path));
        return export_result(format_backup_export_message(*path, counts.missing_count), counts.missing_count);
      });
    });
    answer_file_text(r, done);
  });
}

void larkwell_choose_backup_import(InvokeRequest& request) {
  run_command_job(request, [](InvokeRequest& r) {
    platform::App& app = *r.app;
    Result<Locations> locations = run_blocking_command([&] {
      return with_storage(app, [](OpenStorage& store) -> Result<Locations> { return store.locations; });
    });
    if (!locations) return (void)r.resolver.reject(locations.message());
    Result<std::optional<std::string>> preview =
        run_blocking_command("备份预检未完成", [&]() -> Result<std::optional<std::string>> {
          std::optional<fs::path> chosen = app.dialogs().pick_file(
              dialog("导入 Larkwell 任务备份", platform::FileFilter{"Larkwell 备份", {"zip"}}));
          if (!chosen) return std::optional<std::string>();
          LARKWELL_TRY(fs::path path, local_path_of(*chosen, "请选择本机备份文件"));
          LARKWELL_TRY(StagedBackup backup, read_backup(path, locations->data_directory));
          const std::uint64_t tasks = count_live_backup_records(backup);
          const std::uint64_t attachments = backup.present_names.size();
          const std::uint64_t missing = backup.missing_names.size();
          LARKWELL_TRY(std::string token, app.state<PendingFiles>().store(
                                              BackupPreview{std::move(backup), std::move(*locations)}));
          json::Writer w;
          w.begin_object()
              .key("token")
              .value(token)
              .key("fileName")
              .value(to_valid_utf8(path.filename().native()))
              .key("taskCount")
              .value(tasks)
              .key("attachmentCount")
              .value(attachments)
              .key("missingAttachmentCount")
              .value(missing)
              .key("message")
              .value(format_restore_confirmation(missing))
              .end_object();
          return std::optional<std::string>(w.take());
        });
    answer_file_text(r, preview);
  });
}

void larkwell_import_backup(InvokeRequest& request) {
  LARKWELL_ARG(std::string token, ArgReader(request).text("token"));
  run_command_job(request, [token = std::move(token)](InvokeRequest& r) {
    platform::App& app = *r.app;
    auto taken = app.state<PendingFiles>().take(token);
    if (!taken) return (void)r.resolver.reject(taken.message());
    if (!std::holds_alternative<BackupPreview>(*taken))
      return (void)r.resolver.reject("备份预览类型无效，请重新选择");
    BackupPreview held = std::get<BackupPreview>(std::move(*taken));
    Result<std::string> done = run_blocking_command([&] {
      return with_storage(app, [&](OpenStorage& store) -> Result<std::string> {
        if (!locations_match(store.locations, held.locations))
          return fail("数据位置已变化，请重新选择并核对预览");
        // The customers and categories are those of the restored tasks, made from the records the
        // restore stores: the store's own lists before it were read from every task it replaces,
        // and reading the rows back for them afterwards took a pass over every task.
        LARKWELL_TRY(SettingsSnapshot snapshot, load_settings_snapshot_without_task_lists(app, store));
        const std::uint64_t missing = held.backup.missing_names.size();
        const std::vector<TaskLabels> labels = visible_task_labels_of(held.backup.records);
        // The staged backup is let go with `held`, once the answer is sent.
        LARKWELL_TRY(fs::path copy, import_staged_backup(store, held.backup));
        std::string message = "任务和本机附件已恢复；原记录已备份到 " + folder_display_text(copy) + "。";
        if (missing > 0)
          message +=
              "备份中有 " + std::to_string(missing) + " 个附件缺少文件，其引用已保留，本次未找回这些文件。";
        if (auto customers = load_customer_directory(store.connection, labels); customers) {
          snapshot.customers = std::move(customers).value();
        } else {
          message += "客户列表暂未刷新，请重新打开设置：" + customers.message();
        }
        if (auto categories = load_category_directory(store.connection, labels); categories) {
          snapshot.categories = std::move(categories).value();
        } else {
          message += "分类列表暂未刷新，请重新打开设置：" + categories.message();
        }
        return snapshot_import_result(snapshot, message, missing);
      });
    });
    // After the storage lock is let go: the ball and the tray read the restored store through it.
    // The answer tells the page; a failed refresh of the ball goes to every window, and the
    // restore itself stands.
    if (done) notify_data_listeners(app);
    answer_file_text(r, done);
  });
}

void larkwell_choose_directory(InvokeRequest& request) {
  LARKWELL_ARG(std::string kind, ArgReader(request).text("kind"));
  run_command_job(request, [kind = std::move(kind)](InvokeRequest& r) {
    platform::App& app = *r.app;
    Status checked = run_blocking_command([&] {
      // A move this store cannot take is refused before the user is asked for a folder.
      return with_storage(app, [&](OpenStorage& store) -> Status { return check_move_kind(store, kind); });
    });
    if (!checked) return (void)r.resolver.reject(checked.message());
    DialogAnswer chosen = run_blocking_command(
        "文件夹选择未完成", [&]() -> DialogAnswer { return choose_empty_folder_dialog(app); });
    if (!chosen) return (void)r.resolver.reject(chosen.message());
    if (!*chosen) return (void)r.resolver.resolve(nullptr);
    auto folder = local_path_of(**chosen, "请选择本机文件夹");
    if (!folder) return (void)r.resolver.reject(folder.message());
    Result<std::string> preview = run_blocking_command([&] {
      return with_storage(app, [&](OpenStorage& store) -> Result<std::string> {
        LARKWELL_TRY(fs::path destination, check_chosen_directory(store, kind, *folder));
        std::string source;
        if (kind == "storage" && !store.locations.storage_root) {
          source = "数据：" + folder_display_text(store.locations.data_directory) + "\n附件：" +
                   folder_display_text(store.locations.screenshot_directory);
        } else {
          LARKWELL_TRY(fs::path current, location_for_kind(store, kind));
          source = folder_display_text(current);
        }
        LARKWELL_TRY(std::string token,
                     app.state<PendingFiles>().store(DirectoryMovePlan{kind, destination, store.locations}));
        json::Writer w;
        w.begin_object()
            .key("token")
            .value(token)
            .key("kind")
            .value(kind)
            .key("source")
            .value(source)
            .key("destination")
            .value(folder_display_text(destination))
            .key("message")
            .value(
                "确认后复制本机数据、附件和自动备份，校验成功后切换；原文件保留。"
                "新位置自动分为数据、附件和自动备份，并附使用说明。")
            .end_object();
        return w.take();
      });
    });
    answer_file_text(r, preview);
  });
}

void larkwell_apply_directory(InvokeRequest& request) {
  LARKWELL_ARG(std::string token, ArgReader(request).text("token"));
  run_command_job(request, [token = std::move(token)](InvokeRequest& r) {
    platform::App& app = *r.app;
    auto taken = app.state<PendingFiles>().take(token);
    if (!taken) return (void)r.resolver.reject(taken.message());
    const auto* plan = std::get_if<DirectoryMovePlan>(&*taken);
    if (!plan) return (void)r.resolver.reject("目录预览类型无效，请重新选择");
    Result<std::string> done = run_blocking_command([&] {
      return with_storage(app, [&](OpenStorage& store) -> Result<std::string> {
        if (!locations_match(store.locations, plan->locations))
          return fail("数据位置已变化，请重新选择并核对预览");
        LARKWELL_TRY(SettingsSnapshot snapshot, load_settings_snapshot(app, store));
        LARKWELL_TRY(std::uint64_t missing, apply_directory(store, plan->kind, plan->destination));
        snapshot.data_directory = folder_display_text(store.locations.data_directory);
        snapshot.screenshot_directory = folder_display_text(store.locations.screenshot_directory);
        snapshot.data_directory_is_default = data_directory_is_default(store);
        snapshot.screenshot_directory_is_default = screenshot_directory_is_default(store);
        snapshot.storage_root.reset();
        if (store.locations.storage_root)
          snapshot.storage_root = folder_display_text(*store.locations.storage_root);
        return snapshot_import_result(snapshot, format_move_message(missing), missing);
      });
    });
    answer_file_text(r, done);
  });
}

void larkwell_export_markdown(InvokeRequest& request) {
  run_command_job(request, [](InvokeRequest& r) {
    platform::App& app = *r.app;
    DialogAnswer chosen = run_blocking_command("Markdown 位置选择未完成", [&]() -> DialogAnswer {
      return app.dialogs().save_file(dialog("导出 Larkwell Markdown",
                                            platform::FileFilter{"Markdown 文档", {"md"}},
                                            "Larkwell-" + now_for_file_name() + ".md"));
    });
    if (!chosen) return (void)r.resolver.reject(chosen.message());
    if (!*chosen) return (void)r.resolver.resolve(nullptr);
    auto path = local_path_of(**chosen, "请选择本机文件位置");
    if (!path) return (void)r.resolver.reject(path.message());
    Result<std::string> done = run_blocking_command([&] {
      return with_storage(app, [&](OpenStorage& store) -> Result<std::string> {
        LARKWELL_TRY_STATUS(export_markdown(store, *path));
        return export_result("Markdown 任务清单已导出到 " + folder_display_text(*path) + "。", 0);
      });
    });
    answer_file_text(r, done);
  });
}

}  // namespace larkwell
