// Arbitrary bytes as the backup journal (and as the installation file beside it): nothing may
// crash, and a journal the restore would act on names a normalised root and only members that
// stay below it. Only the plan is made; nothing is copied.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "guard/backup.h"
#include "guard/guard_paths.h"
#include "guard/payload_manifest.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const std::string& input_path(int& fd) {
  static const int made = ::memfd_create("journal.txt", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(made);
  if (made < 0) std::abort();
  fd = made;
  return path;
}

constexpr const char* kBackupFolder = "/nonexistent-larkwell-fuzz-state/backup";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = input_path(fd);
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  auto text = larkwell::guard::read_journal(path);
  if (!text) return 0;
  for (const auto& installation : {std::optional<std::u16string>(), std::optional<std::u16string>(*text)}) {
    auto plan = larkwell::guard::plan_restore(*text, installation, kBackupFolder);
    if (!plan) continue;
    auto normalised = larkwell::guard::full_path(plan->root);
    check(normalised && *normalised == plan->root && plan->root.size() > 1);
    for (const std::string& member : plan->members) {
      check(member.find('/') == std::string::npos && member.find(':') == std::string::npos);
      check(member.front() != '\\' && member.back() != '\\');
    }
  }
  return 0;
}
