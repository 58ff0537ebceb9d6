#pragma once
// Temporary files and folders that a kill could leave behind (a backup half written, a copy made
// for a move, a file of a restore not yet in place). While one exists, a mark in a folder of the
// program's own names it by device, inode and path; the next start removes exactly what the marks
// still name, and nothing else: not a file put in its place since, not a user's file of a like
// name beside it.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace larkwell {

// Where the marks go from now on; none (the default) keeps no marks. Set once a start has removed
// what the marks of the last run named.
void keep_leftover_marks_in(const std::filesystem::path& folder);

// The mark of one temporary file or folder, removed when it goes: once the temporary is gone or
// has its final name, there is nothing left to remove. Best effort: a mark that cannot be written
// leaves the temporary as unmarked as before.
class LeftoverMark {
 public:
  LeftoverMark() = default;
  // Marks what `path` (absolute) is now: the file or folder that `st` describes.
  static LeftoverMark of(const std::filesystem::path& path, const struct stat& st);
  // The same, with the mark in `folder` (made when missing, with its parent) instead of the run's
  // own marks folder; a folder marked `only_when_empty` is removed only when nothing is left in it
  // once the files and folders of the other marks are gone.
  static LeftoverMark in(const std::filesystem::path& folder, const std::filesystem::path& path,
                         const struct stat& st, bool only_when_empty = false);
  LeftoverMark(LeftoverMark&& other) noexcept : mark_(std::exchange(other.mark_, {})) {}
  LeftoverMark& operator=(LeftoverMark&& other) noexcept;
  LeftoverMark(const LeftoverMark&) = delete;
  LeftoverMark& operator=(const LeftoverMark&) = delete;
  ~LeftoverMark() { drop(); }

  // The temporary is kept under its name: nothing to remove any more.
  void drop();

 private:
  explicit LeftoverMark(std::filesystem::path mark) : mark_(std::move(mark)) {}
  std::filesystem::path mark_;
};

// Removes what the marks in `folder` name, where it is still the very file or folder marked, and
// the marks; what `keep` holds on to (it has become a part of what stays) is left where it is. The
// number of leftovers removed.
Result<std::size_t> remove_marked_leftovers(
    const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& keep = {});

}  // namespace larkwell
