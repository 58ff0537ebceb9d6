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
  std::string data;                              // the uncompressed content
  bool deflate = true;                           // method 8, else 0 (stored)
  std::optional<std::string> compressed{};       // the stored bytes as given, in place of `data` compressed
  std::optional<std::uint64_t> declared_size{};  // the stated uncompressed size, in place of data.size()
  std::optional<std::uint32_t> crc{};            // in place of the CRC-32 of `data`
  std::uint32_t external_attributes = 0100644u << 16;
  std::uint16_t flags = 0;                 // general-purpose bits (bit 11: UTF-8 name, bit 0: encrypted)
  std::uint16_t method_override = 0xFFFF;  // a method number written as it is, when not 0xFFFF
};

// The whole file.
std::string build_raw_zip(const std::vector<RawZipEntry>& entries);

// A raw deflate stream that inflates to `size` zero bytes (whole MiB), about 1 KiB per MiB, built
// without compressing the whole content.
std::string deflated_zeros(std::uint64_t size);

std::uint32_t crc32_of(const std::string& data);

// What the central directory of a ZIP file says about each entry, read without a ZIP library.
struct CentralEntry {
  std::string name;
  std::uint16_t made_by = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, compressed_size = 0, size = 0, external_attributes = 0;
  std::uint16_t extra_length = 0;
};
std::vector<CentralEntry> read_central_directory(const std::string& file);
// The archive comment's length in the end record.
std::uint16_t archive_comment_length(const std::string& file);

}  // namespace larkwell::test
