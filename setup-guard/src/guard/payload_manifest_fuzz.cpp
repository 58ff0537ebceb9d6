// Arbitrary bytes as the payload manifest: nothing may crash, and every file it accepts lies
// below the install root by a member that the member rules accept.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "guard/payload_manifest.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The input as a file of its own; the guard reads the manifest by its path.
const std::string& input_path(int& fd) {
  static const int made = ::memfd_create("payload.txt", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(made);
  if (made < 0) std::abort();
  fd = made;
  return path;
}

std::string replaced(std::string member) {
  for (char& c : member) c = c == '\\' ? '/' : c;
  return member;
}

// A root that names nothing, so that the members' link checks look at nothing real.
constexpr const char* kRoot = "/nonexistent-larkwell-fuzz-root";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = input_path(fd);
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  auto files = larkwell::guard::read_payload_manifest(path, kRoot);
  if (!files) return 0;
  const std::string prefix = std::string(kRoot) + "/";
  for (const auto& file : *files) {
    check(file.path.rfind(prefix, 0) == 0);
    check(file.path == prefix + replaced(file.member));
    check(file.member.find('/') == std::string::npos && file.member.find(':') == std::string::npos);
    for (std::size_t start = 0;;) {
      const std::size_t end = file.member.find('\\', start);
      const std::string component = file.member.substr(start, end == std::string::npos ? end : end - start);
      check(!component.empty() && component != "." && component != "..");
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return 0;
}
