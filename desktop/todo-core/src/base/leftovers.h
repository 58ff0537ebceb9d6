#pragma once
// Temporary files and folders that a kill could leave behind (a backup half written, a copy made
// for a move, a file of a restore not yet in place). While one exists, a mark in a folder of the
// program's own names it by device, inode and path; the next start removes exactly what the marks
// still name, and nothing else: not a file put in its place since, not a user's file of a like
// name beside it.

#include <sys/stat.h>

#include <filesystem>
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
// the marks. The number of leftovers removed.
Result<std::size_t> remove_marked_leftovers(const std::filesystem::path& folder);

}  // namespace larkwell
