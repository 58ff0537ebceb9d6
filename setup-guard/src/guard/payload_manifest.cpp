#include "guard/payload_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/fs.h"
#include "base/regular_file.h"
#include "base/utf16.h"
#include "guard/guard_failures.h"
#include "guard/guard_paths.h"

namespace larkwell::guard {

namespace {

constexpr std::size_t kManifestMinSize = 4;
constexpr std::size_t kManifestMaxSize = 4 * 1024 * 1024;

Error invalid_member() { return kInvalidManifestMember.error(); }
Error invalid_component() { return kInvalidManifestComponent.error(); }

}  // namespace

std::vector<std::u16string_view> split_lines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

Result<std::string> check_member(std::u16string_view member) {
  if (member.empty() || member.find_first_of(std::u16string_view(u":/\0", 3)) != std::u16string_view::npos ||
      member.front() == u'\\' || member.back() == u'\\') {
    return invalid_member();
  }
  std::size_t start = 0;
  while (true) {
    std::size_t end = member.find(u'\\', start);
    const std::u16string_view component =
        member.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (component.empty() || component == u"." || component == u".." || component.back() == u'.' ||
        component.back() == u' ') {
      return invalid_component();
    }
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  std::optional<std::string> text = utf8_from_utf16(member);
  if (!text) return invalid_member();
  return std::move(*text);
}

Result<std::vector<PayloadFile>> read_payload_manifest(const std::string& manifest_path,
                                                       const std::string& install_root) {
  // A FIFO in its place is refused rather than waited on.
  Result<UniqueFd> file = open_regular_file(manifest_path);
  if (!file) return kInvalidManifest.error();
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return kInvalidManifest.error();
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size < kManifestMinSize || size > kManifestMaxSize || size % 2 != 0) return kInvalidManifest.error();

  Result<std::string> bytes = read_up_to(file->get(), size);
  if (!bytes || bytes->size() != size) return kInvalidManifestEncoding.error();
  const std::u16string text = utf16le_units(*bytes);
  if (text.front() != u'\uFEFF') return kInvalidManifestEncoding.error();

  std::vector<PayloadFile> files;
  ReparseCheck reparse;
  for (std::u16string_view line : split_lines(std::u16string_view(text).substr(1))) {
    if (files.size() == kManifestMemberLimit) return invalid_member();
    LARKWELL_TRY(std::string member, check_member(line));
    std::string path = member_path(install_root, member);
    if (!reparse.is_free(path)) return kReparseTargetRejected.error();
    files.push_back({std::move(path), std::move(member)});
  }

  bool has_program = false, has_uninstaller = false;
  for (const PayloadFile& f : files) {
    has_program = has_program || f.member == kMainProgramMember;
    has_uninstaller = has_uninstaller || f.member == kUninstallerMember;
  }
  if (!has_program || !has_uninstaller) return kIncompleteManifest.error();
  return files;
}

}  // namespace larkwell::guard
