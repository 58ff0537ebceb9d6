#include "base/picture_bounds.h"

#include <cstdint>
#include <cstdlib>

namespace larkwell {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

std::uint32_t le16(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(b[at])} | std::uint32_t{static_cast<std::uint8_t>(b[at + 1])}
                                                               << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// The size of a signed 32-bit field.
std::uint64_t magnitude(std::uint32_t field) {
  return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(field))));
}

}  // namespace

bool has_png_signature(std::string_view bytes) { return bytes.starts_with(kSignature); }

bool png_chunks_fit(std::string_view bytes) {
  if (!has_png_signature(bytes)) return true;
  std::size_t at = kSignature.size();
  // Each chunk: its length, its type, its data and a CRC of four bytes.
  while (bytes.size() - at >= 8) {
    const std::uint64_t length = be32(bytes, at);
    if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4) return false;
    const std::string_view type = bytes.substr(at + 4, 4);
    at += 12 + static_cast<std::size_t>(length);
    if (type == "IEND") break;
  }
  return true;
}

bool bmp_pixels_fit(std::string_view bytes) {
  if (!bytes.starts_with("BM") || bytes.size() < 26) return true;
  const std::uint64_t offset = le32(bytes, 10);
  const std::uint32_t header = le32(bytes, 14);
  std::uint64_t width = 0, height = 0, bits = 0;
  if (header == 12) {
    width = le16(bytes, 18);
    height = le16(bytes, 20);
    bits = le16(bytes, 24);
  } else if (header >= 40 && bytes.size() >= 30) {
    width = magnitude(le32(bytes, 18));
    height = magnitude(le32(bytes, 22));  // below zero for rows top to bottom
    bits = le16(bytes, 28);
  } else {
    return true;
  }
  const std::uint64_t row = (width * bits + 31) / 32 * 4;  // rows are padded to four bytes
  if (offset > bytes.size()) return false;
  return height == 0 || row <= (bytes.size() - offset) / height;
}

}  // namespace larkwell
