#include "platform/random_hex.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace larkwell::platform {

Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> drawn(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(drawn.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_errno("cannot draw random bytes", errno);
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : drawn) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace larkwell::platform
