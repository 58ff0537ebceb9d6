#include "guard/guard_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/fs.h"
#include "base/utf16.h"
#include "guard/guard_failures.h"

namespace larkwell::guard {

std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string log_path_for(std::uint32_t installer_pid) {
  return temporary_folder() + "Larkwell-install-" + std::to_string(installer_pid) + ".log";
}

void append_log_line(const GuardContext& context, std::string_view event) {
  if (context.log_path.empty()) return;
  // The temporary folder may be shared with other users: never write through a link, and only
  // into a plain file of our own.
  Result<UniqueFd> file = open_file(context.log_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (!file) return;
  struct stat st {};
  if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  std::string line;
  if (st.st_size == 0) line = utf16le_bytes(u"\uFEFF");
  std::string text(event);
  text +=
      "; win32Error=" + std::to_string(context.last_error) + "; target=" + context.current_target + "\r\n";
  line += utf16le_bytes(utf16_from_utf8(text));
  (void)write_all(file->get(), line);  // best effort: a lost line changes nothing else
}

std::string_view reason_code(const Error& failure) {
  for (const ErrorKind& kind : kGuardFailureKinds) {
    if (failure.kind == kind) return kind.name;
  }
  return "unknown";
}

}  // namespace larkwell::guard
