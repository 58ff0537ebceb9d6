// Arbitrary bytes as a backup archive through the ZIP reader the backup import uses: nothing may
// crash, hang or read without bound, whatever the end record, the central directory or an
// entry's stream claims.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/zip_reader.h"

namespace {

// The input as a file of its own, as the import opens one.
int input_file() {
  static const int fd = ::memfd_create("backup.zip", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = input_file();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  auto zip = larkwell::ZipReader::open(fd);
  if (!zip) return 0;
  // A bounded walk, as the import bounds entries and bytes.
  char buffer[4096];
  for (std::uint64_t i = 0; i < zip->entry_count() && i < 64; ++i) {
    if (!zip->entry(i)) continue;
    auto stream = zip->open_entry(i);
    if (!stream) continue;
    std::size_t total = 0;
    while (total < (1u << 20)) {
      auto got = stream->read(buffer, sizeof buffer);
      if (!got || *got == 0) break;
      total += *got;
    }
  }
  return 0;
}
