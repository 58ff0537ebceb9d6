#pragma once
// The path rules that every mode of the install guard shares. Paths are UTF-8 texts with '/' as
// the separator; the members of a payload manifest or journal use '\' (their Windows form) and are
// turned into paths below the install root with member_path.

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/result.h"

namespace larkwell::guard {

// The absolute, normalised form of `path`: resolved against the current folder, "." and ".."
// taken away by their text, repeated and trailing separators dropped ("/" stays "/"). Links are
// not resolved. Fails with "invalid path" for an empty text, a text that is not UTF-8 (the log and
// the journal must carry it), or a result of 32,768 bytes or more.
Result<std::string> full_path(std::string_view path);

// True when neither `path` nor any of its ancestors below "/" is a symbolic link. A missing entry
// passes; one that cannot be examined for another reason does not.
bool is_reparse_free(std::string_view path);

// is_reparse_free for many paths below the same folders: a folder found free of links is not
// examined again for the next path of the same pass.
class ReparseCheck {
 public:
  bool is_free(std::string_view path);

 private:
  std::unordered_set<std::string> free_folders_;
};

// The text before the last '/'; fails with "invalid path" when there is none.
Result<std::string> parent_path(std::string_view path);

// `root` joined with a member ("a\b.dll" -> root/a/b.dll).
std::string member_path(std::string_view root, std::string_view member);

// A file name that ends in ".exe" in any letter case, with at least one character before it.
bool has_exe_suffix(std::string_view name);

}  // namespace larkwell::guard
