#include "local/random_id.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace larkwell {

namespace {
void fill_random(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("no random source");
}
}  // namespace

std::string random_alphanumeric(std::size_t count) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < count) {
    unsigned char b[32];
    fill_random(b, sizeof b);
    for (unsigned char c : b) {
      if (c >= 248) continue;  // 248 = 4 * 62: keeps the letters evenly likely
      out += kAlphabet[c % 62];
      if (out.size() == count) break;
    }
  }
  return out;
}

}  // namespace larkwell
