#include "base/version_note.h"

namespace larkwell {

std::optional<FixedVersionInfo> read_fixed_version_block(std::string_view block) {
  if (block.size() < kFixedVersionBlockSize) return std::nullopt;
  auto word = [&](std::size_t index) {
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < 4; ++b)
      value |= std::uint32_t{static_cast<unsigned char>(block[index * 4 + b])} << (8 * b);
    return value;
  };
  FixedVersionInfo info{word(0), word(2), word(3)};
  if (info.signature != kFixedVersionSignature) return std::nullopt;
  return info;
}

}  // namespace larkwell
