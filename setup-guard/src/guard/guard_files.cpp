#include "guard/guard_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/regular_file.h"

namespace larkwell::guard {

namespace {

constexpr std::size_t kChunk = 65536;

}  // namespace

Status create_folders(const std::string& folder) {
  std::size_t pos = 0;
  while (pos < folder.size()) {
    std::size_t slash = folder.find('/', pos + 1);
    if (slash == std::string::npos) slash = folder.size();
    const std::string prefix = folder.substr(0, slash);
    pos = slash;
    if (prefix.empty() || prefix == "/" || prefix.back() == '/') continue;
    Status made = make_directory(prefix, 0777);
    if (!made && made.error().os_errno != EEXIST) return fail("cannot create directory");
  }
  return {};
}

Status copy_file(const std::string& from, const std::string& to) {
  // Not waiting on a FIFO put in the file's place since it was looked at.
  LARKWELL_TRY(UniqueFd source, open_regular_file(from, O_NOFOLLOW));
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return os_failure(errno);

  const std::size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  LARKWELL_TRY(UniqueFd dir, open_file(folder, O_RDONLY | O_DIRECTORY));
  LARKWELL_TRY(NewTempFile temp, create_temp_file_at(dir.get(), "." + name + "."));
  const std::string temp_path = folder + "/" + temp.name.string();

  auto copy = [&]() -> Status {
    std::vector<char> buffer(kChunk);
    while (true) {
      LARKWELL_TRY(std::size_t n, read_some(source.get(), buffer.data(), buffer.size()));
      if (n == 0) break;
      LARKWELL_TRY_STATUS(write_all(temp.fd.get(), std::string_view(buffer.data(), n)));
    }
    if (::fchmod(temp.fd.get(), st.st_mode & 07777) != 0) return os_failure(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(temp.fd.get(), times) != 0) return os_failure(errno);
    LARKWELL_TRY_STATUS(temp.fd.close());
    return rename_replacing(temp_path, to);
  };
  Status done = copy();
  if (!done) (void)remove_file(temp_path);  // the copy's own leftover; the target is untouched
  return done;
}

bool files_identical(const std::string& first, const std::string& second) {
  // A FIFO on either side is no file of the same bytes, and is not waited on.
  Result<UniqueFd> a = open_regular_file(first, O_NOFOLLOW);
  Result<UniqueFd> b = open_regular_file(second);
  if (!a || !b) return false;
  struct stat sa {
  }, sb{};
  if (::fstat(a->get(), &sa) != 0 || ::fstat(b->get(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  std::vector<char> ba(kChunk), bb(kChunk);
  auto fill = [](int fd, std::vector<char>& buffer, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
      Result<std::size_t> n = read_some(fd, buffer.data() + got, want - got);
      if (!n || *n == 0) return false;
      got += *n;
    }
    return true;
  };
  for (off_t left = sa.st_size; left > 0;) {
    const auto want =
        static_cast<std::size_t>(left < static_cast<off_t>(kChunk) ? left : static_cast<off_t>(kChunk));
    if (!fill(a->get(), ba, want) || !fill(b->get(), bb, want)) return false;
    if (std::memcmp(ba.data(), bb.data(), want) != 0) return false;
    left -= static_cast<off_t>(want);
  }
  return true;
}

Status sync_file_system(const std::string& path) {
  LARKWELL_TRY(UniqueFd fd, open_file(path, O_RDONLY | O_DIRECTORY));
  if (::syncfs(fd.get()) != 0) return os_failure(errno);
  return {};
}

}  // namespace larkwell::guard
