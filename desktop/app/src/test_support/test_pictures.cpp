#include "test_support/test_pictures.h"

#include <zlib.h>

#include <string_view>

namespace larkwell::test {
namespace {

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string grey_png(std::uint32_t w, std::uint32_t h) {
  const std::string raw(std::size_t(h) * (1 + (w + 7) / 8), '\0');
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(w) + be32(h) + "\x01" + std::string(4, '\0')) +
         chunk("IDAT", z) + chunk("IEND", "");
}

}  // namespace larkwell::test
