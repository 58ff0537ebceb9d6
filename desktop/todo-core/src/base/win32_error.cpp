#include "base/win32_error.h"

#include <cerrno>

namespace larkwell {

int win32_error_from_errno(int errno_value) {
  switch (errno_value) {
    case 0:
      return 0;
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EPERM:
    case EACCES:
    case EISDIR:
      return 5;  // ERROR_ACCESS_DENIED
    case EBADF:
      return 6;  // ERROR_INVALID_HANDLE
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EXDEV:
      return 17;  // ERROR_NOT_SAME_DEVICE
    case EROFS:
      return 19;  // ERROR_WRITE_PROTECT
    case ETXTBSY:
    case EBUSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case EAGAIN:
      return 33;  // ERROR_LOCK_VIOLATION
    case EEXIST:
      return 80;  // ERROR_FILE_EXISTS
    case EINVAL:
    case ESRCH:
      return 87;  // ERROR_INVALID_PARAMETER (also a process id that names none)
    case EPIPE:
      return 109;  // ERROR_BROKEN_PIPE
    case ENOSPC:
      return 112;  // ERROR_DISK_FULL
    case ENOTEMPTY:
      return 145;  // ERROR_DIR_NOT_EMPTY
    case ENOEXEC:
      return 193;  // ERROR_BAD_EXE_FORMAT
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    case ETIMEDOUT:
      return 1460;  // ERROR_TIMEOUT
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

}  // namespace larkwell
