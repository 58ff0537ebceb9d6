#include "local/files.h"

#include "base/fs.h"

namespace larkwell {

Status write_new_file_exclusive(const std::filesystem::path& path, std::string_view bytes) {
  auto fd = create_exclusive(path);
  if (!fd) return fail_errno("无法创建文件（不会覆盖已有文件）：" + fd.message(), fd.error().os_errno);
  Status written = write_all(fd->get(), bytes);
  if (written) written = sync_file(fd->get());
  if (!written) return fail_errno("文件未写入完整：" + written.message(), written.error().os_errno);
  return {};
}

}  // namespace larkwell
