#include "local/file_ops.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "local/fault_injection.h"

namespace larkwell::file_ops {

int create_new(int dir_fd, const char* name) {
  if (fault::hit()) return -1;
  return ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int write_all(int fd, std::string_view bytes) {
  if (fault::hit()) return errno;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int sync(int fd) {
  if (fault::hit()) return errno;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int move_no_replace(int dir_fd, const char* from, const char* to) {
  if (fault::hit()) return errno;
  if (::syscall(SYS_renameat2, dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link refuses an existing target, so this never replaces anything either.
  if (::linkat(dir_fd, from, dir_fd, to, 0) != 0) return errno;
  if (::unlinkat(dir_fd, from, 0) != 0) return errno;
  return 0;
}

int remove(int dir_fd, const char* name) {
  if (fault::hit()) return errno;
  return ::unlinkat(dir_fd, name, 0) == 0 ? 0 : errno;
}

}  // namespace larkwell::file_ops
