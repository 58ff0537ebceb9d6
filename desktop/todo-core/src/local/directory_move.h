#pragma once
// Moving the user's data to a folder of the user's choice while the program runs. Nothing is moved
// or overwritten: the data is copied, every copied file is compared byte for byte with its source,
// the copied database is opened and probed, locations.json is rewritten, and only then does the
// running store switch over. The old folder keeps a complete copy that is no longer updated. A
// failure removes what the move created (as far as that is safe) and leaves the store as it was.
//
// Kinds, as `location_for_kind` names them: "storage" (everything, into the storage-root layout
// "数据", "附件", "自动备份" with its readme), "data" (the database alone) and "screenshots" (the
// attachment folder alone).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/leftovers.h"
#include "base/result.h"
#include "local/storage.h"

namespace larkwell {

inline constexpr std::string_view kNotEmptyFolderMessage = "请选择一个空文件夹，已有文件不会被覆盖";
inline constexpr std::string_view kFolderInsideDataMessage =
    "新位置不能放在当前资料目录里面，请选择其他空文件夹";
inline constexpr std::string_view kTargetChangedMessage = "目标目录已变化，复制已停止";

// The readme of a storage root (829 bytes, CR LF line ends).
extern const std::string_view kStorageRootReadme;

inline constexpr std::string_view kStorageRootMovesWholeMessage =
    "已设置统一存储位置，数据和附件只能随存储位置一起迁移，请迁移整个存储位置";

// The kind of move is known and may run on this store: below a storage root, the database and the
// attachments stay in its layout, which the next start checks, so only the whole root moves.
Status check_move_kind(const OpenStorage& store, std::string_view kind);

// The chosen folder, created when missing, as the canonical destination; it must be empty and lie
// outside every folder the data lives in now.
Result<std::filesystem::path> check_chosen_directory(const OpenStorage& store, std::string_view kind,
                                                     const std::filesystem::path& chosen);

// Moves, holding the store exclusively; returns how many referenced attachments have no file.
Result<std::uint64_t> apply_directory(OpenStorage& store, std::string_view kind,
                                      const std::filesystem::path& destination);

// What a move has created so far, newest last, so that a failure can take it back; and, while the
// move runs, a mark of each in `marks_folder`, so that the next start takes back what a move cut
// short by a kill left (the marks go once the move is done or cleaned up).
struct MoveTarget {
  std::filesystem::path root;  // canonical
  std::vector<std::filesystem::path> created_files;
  std::vector<std::filesystem::path> created_folders;
  std::filesystem::path marks_folder;  // none: no marks
  std::vector<LeftoverMark> marks;
};

// `path` may be written below `root`: both real, no link on the way, plain names only.
Status check_path_inside(const std::filesystem::path& root, const std::filesystem::path& path);
// Copies `source` to root/relative (created exclusively), flushes it and compares it with the source.
Status copy_file_into_root(MoveTarget& target, const std::filesystem::path& source,
                           const std::filesystem::path& relative);
Status verify_copied_file(const std::filesystem::path& source, const std::filesystem::path& copy);
// Removes what the move created and returns `message` with a note for each item left behind.
std::string clean_up_failed_move(const MoveTarget& target, std::string message);

}  // namespace larkwell
