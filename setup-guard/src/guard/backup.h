#pragma once
// The backup, restore and commit modes: the installed files that the new version replaces are
// copied into "<state folder>/backup" and listed in "<state folder>/journal.txt", which is written
// last and atomically, so that its presence means a complete backup exists.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace larkwell::guard {

// Exit codes 0 or 2.
int run_backup(const std::string& install_root, const std::string& manifest_path,
               const std::string& state_folder);
int run_restore(const std::string& state_folder);
int run_commit(const std::string& state_folder);

// The journal's text without its byte-order mark; fails with "invalid journal".
Result<std::u16string> read_journal(const std::string& journal_path);
// What a restore would do, from the journal's text, the text of the installation file beside it
// when there is one, and the state folder's backup folder: every line checked, and the folders on
// the way looked at, before anything is touched; fails with "invalid journal".
struct RestorePlan {
  std::string root;
  std::vector<std::string> members;
};
Result<RestorePlan> plan_restore(const std::u16string& text,
                                 const std::optional<std::u16string>& installation,
                                 const std::string& backup_folder);

// Writes "<path>.tmp" and moves it over the journal; fails with "journal create", "journal
// write" or "journal commit".
Status write_journal(const std::string& journal_path, const std::vector<std::string>& lines);

}  // namespace larkwell::guard
