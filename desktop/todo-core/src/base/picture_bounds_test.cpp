#include "base/picture_bounds.h"

#include <gtest/gtest.h>

#include <string>

namespace larkwell {
namespace {

std::string chunk(std::uint32_t stated_length, std::string_view type, std::string_view data) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stated_length >> shift) & 0xff);
  out += type;
  out += data;
  return out;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
const std::string kCrc(4, '\0');

TEST(PictureBounds, EveryStatedLengthMustLieWithinTheBytes) {
  const std::string header = chunk(13, "IHDR", std::string(13, '\1')) + kCrc;
  struct Case {
    const char* what;
    std::string bytes;
    bool fits;
  };
  const Case cases[] = {
      {"a whole picture", kSignature + header + chunk(3, "IDAT", "abc") + kCrc + chunk(0, "IEND", "") + kCrc,
       true},
      {"bytes after the end are not read",
       kSignature + header + chunk(0, "IEND", "") + kCrc + "\xff\xff\xff\xff", true},
      {"a chunk stating a gigabyte", kSignature + header + chunk(0x40000000, "IDAT", "abc") + kCrc, false},
      {"the largest length there is", kSignature + chunk(0xffffffff, "IDAT", "") + kCrc, false},
      {"a chunk without its CRC", kSignature + header + chunk(3, "IDAT", "abc"), false},
      {"a chunk cut short", kSignature + header + chunk(8, "IDAT", "abc") + kCrc, false},
      {"a signature alone", kSignature, true},
      {"not a PNG", std::string("BM\x40\0\0\0", 6), true},
  };
  for (const auto& c : cases) EXPECT_EQ(png_chunks_fit(c.bytes), c.fits) << c.what;
}

// A BMP file of a 40-byte header with the stated size and `pixel_bytes` of pixels.
std::string bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                std::size_t pixel_bytes) {
  std::string out = "BM";
  auto le = [&out](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  le(54 + pixel_bytes, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(static_cast<std::uint32_t>(width), 4);
  le(static_cast<std::uint32_t>(height), 4);
  le(1, 2);
  le(bits, 2);
  le(compression, 4);
  out.append(20, '\0');
  out.append(pixel_bytes, '\x7f');
  return out;
}

TEST(PictureBounds, TheStatedPixelsOfABmpMustLieWithinTheBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    bool fits;
  };
  const Case cases[] = {
      {"2 x 2 of 24 bits, rows padded to 8 bytes", bmp(2, 2, 24, 0, 16), true},
      {"one byte short", bmp(2, 2, 24, 0, 15), false},
      {"rows top to bottom", bmp(2, -2, 24, 0, 16), true},
      {"four million columns in 66 bytes", bmp(0x400002, 2, 24, 0, 12), false},
      {"the largest size there is", bmp(0x7fffffff, -0x7fffffff, 32, 3, 16), false},
      {"a compression the decoder takes for none", bmp(131072, 50, 24, 0xa1008a3f, 12), false},
      {"a header cut short", std::string("BM\0\0", 4), true},
  };
  for (const auto& c : cases) EXPECT_EQ(bmp_pixels_fit(c.bytes), c.fits) << c.what;
}

}  // namespace
}  // namespace larkwell
