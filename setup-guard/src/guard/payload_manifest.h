#pragma once
// The payload manifest: every file of the new version, one member (a path relative to the install
// root, '\' between its folders) a line, in UTF-16LE after a byte-order mark.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace larkwell::guard {

inline constexpr std::size_t kManifestMemberLimit = 20000;
inline constexpr std::string_view kMainProgramMember = "larkwell-desktop.exe";
inline constexpr std::string_view kUninstallerMember = "uninstall.exe";

struct PayloadFile {
  std::string path;    // below the install root
  std::string member;  // as the manifest spells it (UTF-8, '\' between folders)
};

// The non-empty lines of `text`, cut at every CR and every LF.
std::vector<std::u16string_view> split_lines(std::u16string_view text);

// A member by the manifest's rules, as UTF-8: fails with "invalid manifest member" (':', '/', NUL,
// a leading or trailing '\', or a text no file name here can carry) or "invalid manifest
// component" (an empty component, ".", "..", or one that ends in '.' or ' ').
Result<std::string> check_member(std::u16string_view member);

// The files in manifest order. Fails with "invalid manifest" (unreadable, or a size outside 4 to
// 4 MiB or odd), "invalid manifest encoding" (a short read or no mark), the member texts above
// (also for a member beyond the 20,000th), "reparse target rejected" (a link on the way), or
// "incomplete manifest" (the main program or the uninstaller missing at the root).
Result<std::vector<PayloadFile>> read_payload_manifest(const std::string& manifest_path,
                                                       const std::string& install_root);

}  // namespace larkwell::guard
