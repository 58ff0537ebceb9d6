#pragma once
// ZIP files built byte by byte, for archives that no well-behaved writer makes: names that climb
// out or repeat, links, sizes that lie, compression bombs, torn files. Local headers, data, the
// central directory and the end record are written exactly as described, nothing checked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace larkwell::test {

struct RawZipEntry {
  std::string name;
  std::string data;          // the uncompressed content
  bool deflate = true;       // method 8, else 0 (stored)
  std::optional<std::string> compressed;  // the stored bytes as given, in place of `data` compressed
  std::optional<std::uint64_t> declared_size;  // the stated uncompressed size, in place of data.size()
  std::optional<std::uint32_t> crc;            // in place of the CRC-32 of `data`
  std::uint32_t external_attributes = 0100644u << 16;
  std::uint16_t flags = 0;   // general-purpose bits (bit 11: UTF-8 name, bit 0: encrypted)
  std::uint16_t method_override = 0xFFFF;  // a method number written as it is, when not 0xFFFF
};

// The whole file.
std::string build_raw_zip(const std::vector<RawZipEntry>& entries);

// A raw deflate stream that inflates to `size` zero bytes (whole MiB), about 1 KiB per MiB, built
// without compressing the whole content.
std::string deflated_zeros(std::uint64_t size);

std::uint32_t crc32_of(const std::string& data);

}  // namespace larkwell::test
