#include "repeat/child_id.h"

#include <cstdint>

#include "base/uuid.h"

namespace larkwell {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// The offset basis with its 32-bit halves exchanged seeds the second hash.
constexpr std::uint64_t kSwappedOffsetBasis = (kFnvOffsetBasis << 32) | (kFnvOffsetBasis >> 32);

std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t hash) {
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

void put_big_endian(std::uint64_t value, std::uint8_t* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

Result<std::string> derive_repeat_child_id(std::string_view source_id) {
  auto source = parse_uuid(source_id);
  if (!source) return fail(std::string(kRepeatSourceIdInvalid));
  std::string seed = "larkwell-repeat-child-v1:" + format_uuid(*source);
  UuidBytes child{};
  put_big_endian(fnv1a_64(seed, kFnvOffsetBasis), child.data());
  put_big_endian(fnv1a_64(seed, kSwappedOffsetBasis), child.data() + 8);
  child[6] = static_cast<std::uint8_t>(0x80 | (child[6] & 0x0F));
  child[8] = static_cast<std::uint8_t>(0x80 | (child[8] & 0x3F));
  return format_uuid(child);
}

}  // namespace larkwell
