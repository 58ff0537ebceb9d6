#pragma once
// The per-user folders of an application identifier, after the XDG base directory rules.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace larkwell::platform {

// $XDG_DATA_HOME/<id>, else ~/.local/share/<id>. Fails when neither gives an absolute folder.
Result<std::filesystem::path> app_data_dir(const std::string& identifier);
// $XDG_CONFIG_HOME/<id>, else ~/.config/<id>.
Result<std::filesystem::path> app_config_dir(const std::string& identifier);
// $XDG_CONFIG_HOME, else ~/.config.
Result<std::filesystem::path> user_config_dir();
// $XDG_RUNTIME_DIR when set and absolute, else nothing.
Result<std::filesystem::path> user_runtime_dir();

// The program's private runtime folder, created 0700 when missing: $XDG_RUNTIME_DIR/larkwell, else
// the folder "runtime" in the application data folder. An existing folder must be a real folder
// owned by this user and closed to others.
Result<std::filesystem::path> private_runtime_dir(const std::string& identifier);

// Creates `folder` (and its parents) with mode 0700 for the last one, or checks an existing one as
// private_runtime_dir does.
Status ensure_private_folder(const std::filesystem::path& folder);

}  // namespace larkwell::platform
