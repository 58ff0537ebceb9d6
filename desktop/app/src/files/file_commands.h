#pragma once
// The commands that take a file or folder from the user: the backup export, the backup restore in
// two steps (choose and preview, then import by token), the data-folder move in two steps, and
// the Markdown export. Dialogs are shown from a blocking job that holds no lock; the store work
// runs in a job of its own under the store lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/app.h"
#include "platform/invoke.h"

namespace larkwell {

// The summaries shown to the user, each a fixed sentence followed, when the count is above 0, by
// one with the count.
std::string format_backup_export_message(const std::filesystem::path& path, std::uint64_t missing);
std::string format_restore_confirmation(std::uint64_t missing);
std::string format_move_message(std::uint64_t missing);

// A dialog's answer as a local path: a path as it is, or a file: URL (no host, or localhost) made
// into one; anything else is refused with `message`.
Result<std::filesystem::path> local_path_of(const std::filesystem::path& answer, std::string_view message);

// The folder picker of the data-folder move: the chosen folder, or nothing when cancelled.
std::optional<std::filesystem::path> choose_empty_folder_dialog(platform::App& app);

void larkwell_export_backup(platform::InvokeRequest& request);
void larkwell_choose_backup_import(platform::InvokeRequest& request);
void larkwell_import_backup(platform::InvokeRequest& request);
void larkwell_choose_directory(platform::InvokeRequest& request);
void larkwell_apply_directory(platform::InvokeRequest& request);
void larkwell_export_markdown(platform::InvokeRequest& request);

}  // namespace larkwell
