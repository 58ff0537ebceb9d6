#include "local/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

namespace larkwell {

Status write_new_file_exclusive(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail_errno("无法创建文件（不会覆盖已有文件）：" + os_error_text(errno), errno);
  int error = 0;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) {
      error = EIO;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error) return fail_errno("文件未写入完整：" + os_error_text(error), error);
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail_errno(os_error_text(errno), errno);
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (error) return fail_errno(os_error_text(error), error);
  return {};
}

}  // namespace larkwell
