#include "guard/backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/regular_file.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "guard/guard_failures.h"
#include "guard/guard_files.h"
#include "guard/guard_paths.h"
#include "guard/payload_manifest.h"

namespace larkwell::guard {

namespace {

constexpr std::size_t kJournalMaxSize = 8 * 1024 * 1024;
constexpr int kSuccess = 0;
constexpr int kFailure = 2;

std::string journal_path_of(const std::string& state_folder) { return state_folder + "/journal.txt"; }
std::string backup_folder_of(const std::string& state_folder) { return state_folder + "/backup"; }

// "installation.txt" beside the journal names the installation the journal was made for, by its
// folder's device and inode, so that a journal whose first line was changed to name another
// folder is refused. It is written before the journal; a journal without one (from an earlier
// version) is read as before.
std::string installation_path_of(const std::string& state_folder) {
  return state_folder + "/installation.txt";
}

Result<std::string> installation_line(const std::string& root) {
  Result<struct stat> st = stat_no_follow(root);
  if (!st || !S_ISDIR(st->st_mode)) return kInvalidPath.error();
  return std::to_string(st->st_dev) + ":" + std::to_string(st->st_ino);
}

// Written in place (the journal's move into place comes after it and vouches for both), in the
// journal's encoding.
Status write_installation_file(const std::string& path, const std::string& line) {
  Result<UniqueFd> file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!file) return fail("journal create");
  if (!write_all(file->get(), utf16le_bytes(u"\uFEFF" + utf16_from_utf8(line) + u"\r\n")) ||
      !sync_file(file->get()) || !file->close()) {
    return fail("journal write");
  }
  return {};
}

// An install root as the modes accept it: normalised, not the root of the file system, and with
// no link on the way.
bool acceptable_root(const std::string& root) { return root.size() > 1 && is_reparse_free(root); }

// True when no entry from `base` down to `base`/`member` is a link.
bool links_free_below(const std::string& base, const std::string& member) {
  std::string path = base;
  std::size_t start = 0;
  while (true) {
    Result<struct stat> st = stat_no_follow(path);
    if (st ? S_ISLNK(st->st_mode) : !is_absent(st.error().os_errno)) return false;
    if (start > member.size()) return true;
    std::size_t end = member.find('\\', start);
    if (end == std::string::npos) end = member.size();
    path += '/';
    path.append(member, start, end - start);
    start = end + 1;
  }
}

Result<int> backup(const std::string& root_argument, const std::string& manifest_path,
                   const std::string& state_folder) {
  LARKWELL_TRY(std::string root, full_path(root_argument));
  // The journal names the backup folder in UTF-16; a name it cannot carry could never be restored.
  if (!is_valid_utf8(state_folder) || state_folder.empty()) return kFailure;
  if (!acceptable_root(root)) return kFailure;
  LARKWELL_TRY(std::vector<PayloadFile> payload, read_payload_manifest(manifest_path, root));
  // A journal left by an earlier backup that was neither restored nor committed.
  if (stat_no_follow(journal_path_of(state_folder))) return kFailure;

  const std::string backup_folder = backup_folder_of(state_folder);
  // A link at the backup folder or below it, planted before, would take the copies into another
  // folder and leave a journal that vouches for copies that are not where it says: refused before
  // anything is written.
  if (Result<struct stat> st = stat_no_follow(backup_folder); st && S_ISLNK(st->st_mode)) return kFailure;
  for (const PayloadFile& file : payload) {
    if (!links_free_below(backup_folder, file.member)) return kFailure;
  }
  LARKWELL_TRY(std::string installation, installation_line(root));
  LARKWELL_TRY_STATUS(create_folders(backup_folder));
  std::vector<std::string> lines = {root, backup_folder};
  for (const PayloadFile& file : payload) {
    Result<struct stat> st = stat_no_follow(file.path);
    if (!st) {
      if (is_absent(st.error().os_errno)) continue;  // a file that the new version adds
      return kFailure;                               // present but unreadable: it could not be brought back
    }
    if (!S_ISREG(st->st_mode)) return kFailure;
    const std::string destination = member_path(backup_folder, file.member);
    LARKWELL_TRY(std::string parent, parent_path(destination));
    LARKWELL_TRY_STATUS(create_folders(parent));
    if (!copy_file(file.path, destination)) return kFailure;
    lines.push_back(file.member);
  }
  // The copies reach the disk before the journal that vouches for them.
  if (!sync_file_system(backup_folder)) return kFailure;
  LARKWELL_TRY_STATUS(write_installation_file(installation_path_of(state_folder), installation));
  LARKWELL_TRY_STATUS(write_journal(journal_path_of(state_folder), lines));
  return kSuccess;
}

}  // namespace

// The journal's lines checked before anything is touched: whoever can write the state folder must
// not be able to make the restore write or delete files elsewhere.
Result<RestorePlan> plan_restore(const std::u16string& text,
                                 const std::optional<std::u16string>& installation,
                                 const std::string& backup_folder) {
  const std::vector<std::u16string_view> lines = split_lines(text);
  if (lines.size() < 2) return fail("invalid journal");
  RestorePlan plan;
  std::optional<std::string> root = utf8_from_utf16(lines[0]);
  if (!root) return fail("invalid journal");
  Result<std::string> normalised = full_path(*root);
  if (!normalised || *normalised != *root || !acceptable_root(*root)) return fail("invalid journal");
  plan.root = std::move(*root);
  // Line 2 must name the backup folder of this state folder; the copies are read from there.
  if (utf8_from_utf16(lines[1]) != backup_folder) return fail("invalid journal");
  if (installation) {
    const std::vector<std::u16string_view> named = split_lines(*installation);
    Result<std::string> own = installation_line(plan.root);
    if (named.size() != 1 || !own || utf8_from_utf16(named[0]) != *own) return fail("invalid journal");
  }
  if (lines.size() - 2 > kManifestMemberLimit) return fail("invalid journal");
  for (std::size_t i = 2; i < lines.size(); ++i) {
    Result<std::string> member = check_member(lines[i]);
    if (!member) return fail("invalid journal");
    if (!is_reparse_free(member_path(plan.root, *member)) || !links_free_below(backup_folder, *member)) {
      return fail("invalid journal");
    }
    plan.members.push_back(std::move(*member));
  }
  return plan;
}

namespace {

Result<int> restore(const std::string& state_folder) {
  const std::string journal = journal_path_of(state_folder);
  if (Result<struct stat> st = stat_no_follow(journal); !st) {
    return is_absent(st.error().os_errno) ? kSuccess : kFailure;  // no journal: nothing to restore
  }
  const std::string backup_folder = backup_folder_of(state_folder);
  LARKWELL_TRY(std::u16string text, read_journal(journal));
  const std::string installation_file = installation_path_of(state_folder);
  std::optional<std::u16string> installation;
  if (Result<struct stat> st = stat_no_follow(installation_file); st || !is_absent(st.error().os_errno)) {
    LARKWELL_TRY(installation, read_journal(installation_file));
  }
  LARKWELL_TRY(RestorePlan plan, plan_restore(text, installation, backup_folder));
  for (const std::string& member : plan.members) {
    const std::string source = member_path(backup_folder, member);
    const std::string destination = member_path(plan.root, member);
    LARKWELL_TRY(std::string parent, parent_path(destination));
    LARKWELL_TRY_STATUS(create_folders(parent));
    // A copy that fails over a file that already has the same bytes counts as restored.
    if (!copy_file(source, destination) && !files_identical(source, destination)) return kFailure;
  }
  // The restored files reach the disk before the journal that could bring them back goes.
  if (!sync_file_system(plan.root)) return kFailure;
  (void)remove_tree(backup_folder);  // what cannot be deleted stays
  (void)remove_file(journal);
  (void)remove_file(installation_file);
  return kSuccess;
}

}  // namespace

int run_backup(const std::string& install_root, const std::string& manifest_path,
               const std::string& state_folder) {
  Result<int> code = backup(install_root, manifest_path, state_folder);
  return code ? *code : kFailure;
}

int run_restore(const std::string& state_folder) {
  Result<int> code = restore(state_folder);
  return code ? *code : kFailure;
}

int run_commit(const std::string& state_folder) {
  // The journal goes first, so an interrupted commit never leaves a journal naming copies already
  // gone. Whatever cannot be deleted stays.
  (void)remove_file(journal_path_of(state_folder));
  (void)remove_file(installation_path_of(state_folder));
  (void)remove_tree(backup_folder_of(state_folder));
  return kSuccess;
}

Result<std::u16string> read_journal(const std::string& journal_path) {
  // A FIFO in its place is refused rather than waited on; one that another user wrote is not
  // this guard's journal, whatever it says.
  Result<UniqueFd> file = open_regular_file(journal_path);
  if (!file) return fail("invalid journal");
  struct stat st {};
  if (::fstat(file->get(), &st) != 0 || st.st_uid != ::geteuid()) return fail("invalid journal");
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size < 2 || size > kJournalMaxSize || size % 2 != 0) return fail("invalid journal");
  Result<std::string> bytes = read_up_to(file->get(), size);
  if (!bytes || bytes->size() != size) return fail("invalid journal");
  std::u16string text = utf16le_units(*bytes);
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
  return text;
}

Status write_journal(const std::string& journal_path, const std::vector<std::string>& lines) {
  const std::string temp = journal_path + ".tmp";
  // Not truncated at opening: a second backup writing at the same moment must fail on the lock,
  // not empty the first one's file.
  Result<UniqueFd> file = open_file(temp, O_WRONLY | O_CREAT | O_NOFOLLOW, 0600);
  if (!file || ::flock(file->get(), LOCK_EX | LOCK_NB) != 0) return fail("journal create");
  // Locked, but perhaps after the other writer had already moved this file into place.
  struct stat opened {};
  Result<struct stat> named = stat_no_follow(temp);
  if (::fstat(file->get(), &opened) != 0 || !named || named->st_ino != opened.st_ino ||
      named->st_dev != opened.st_dev || ::ftruncate(file->get(), 0) != 0) {
    return fail("journal create");
  }
  std::u16string text = u"\uFEFF";
  for (const std::string& line : lines) text += utf16_from_utf8(line) + u"\r\n";
  if (!write_all(file->get(), utf16le_bytes(text)) || !sync_file(file->get())) return fail("journal write");
  // Moved while still locked, so that no other writer empties it on its way.
  if (!rename_replacing(temp, journal_path)) return fail("journal commit");
  if (!file->close()) return fail("journal write");
  const std::size_t slash = journal_path.rfind('/');
  // The move is done; a folder that cannot be synced leaves it in place.
  (void)sync_directory(slash == std::string::npos ? std::string(".")
                       : slash == 0               ? "/"
                                                  : journal_path.substr(0, slash));
  return {};
}

}  // namespace larkwell::guard
