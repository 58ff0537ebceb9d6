#include "test_support/raw_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace larkwell::test {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One raw deflate call over `input` with `flush`, on a stream the caller keeps.
std::string deflate_step(z_stream& z, const std::string& input, int flush) {
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  char buffer[65536];
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (z.avail_out == 0);
  return out;
}

std::string raw_deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflate");
  std::string out = deflate_step(z, data, Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::uint32_t get16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s.at(at)) | static_cast<unsigned char>(s.at(at + 1)) << 8;
}
std::uint32_t get32(const std::string& s, std::size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

std::size_t end_record(const std::string& file) {
  for (std::size_t at = file.size() >= 22 ? file.size() - 22 : 0;; --at) {
    if (get32(file, at) == 0x06054b50) return at;
    if (at == 0) throw std::runtime_error("no end record");
  }
}

}  // namespace

std::vector<CentralEntry> read_central_directory(const std::string& file) {
  const std::size_t end = end_record(file);
  const std::uint32_t count = get16(file, end + 10);
  std::size_t at = get32(file, end + 16);
  std::vector<CentralEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (get32(file, at) != 0x02014b50) throw std::runtime_error("bad central header");
    CentralEntry e;
    e.made_by = static_cast<std::uint16_t>(get16(file, at + 4));
    e.flags = static_cast<std::uint16_t>(get16(file, at + 8));
    e.method = static_cast<std::uint16_t>(get16(file, at + 10));
    e.time = static_cast<std::uint16_t>(get16(file, at + 12));
    e.date = static_cast<std::uint16_t>(get16(file, at + 14));
    e.crc = get32(file, at + 16);
    e.compressed_size = get32(file, at + 20);
    e.size = get32(file, at + 24);
    const std::uint32_t name_length = get16(file, at + 28);
    e.extra_length = static_cast<std::uint16_t>(get16(file, at + 30));
    const std::uint32_t comment_length = get16(file, at + 32);
    e.external_attributes = get32(file, at + 38);
    e.name = file.substr(at + 46, name_length);
    entries.push_back(e);
    at += 46 + name_length + e.extra_length + comment_length;
  }
  return entries;
}

std::uint16_t archive_comment_length(const std::string& file) {
  return static_cast<std::uint16_t>(get16(file, end_record(file) + 20));
}

std::uint32_t crc32_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string deflated_zeros(std::uint64_t size) {
  const std::uint64_t mib = 1024 * 1024;
  const std::uint64_t blocks = size / mib;
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflate");
  const std::string zeros(mib, '\0');
  std::string out;
  if (blocks > 0) out += deflate_step(z, zeros, Z_FULL_FLUSH);
  if (blocks > 1) {
    // After a full flush the compressor starts afresh, so every further MiB comes out the same.
    const std::string again = deflate_step(z, zeros, Z_FULL_FLUSH);
    for (std::uint64_t i = 1; i < blocks; ++i) out += again;
  }
  out += deflate_step(z, std::string(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::string build_raw_zip(const std::vector<RawZipEntry>& entries) {
  std::string file, central;
  for (const RawZipEntry& e : entries) {
    const std::string stored = e.compressed ? *e.compressed : (e.deflate ? raw_deflate(e.data) : e.data);
    const std::uint32_t crc = e.crc ? *e.crc : crc32_of(e.data);
    const std::uint32_t size = static_cast<std::uint32_t>(e.declared_size ? *e.declared_size : e.data.size());
    const std::uint16_t method = e.method_override != 0xFFFF ? e.method_override : (e.deflate ? 8 : 0);
    const std::uint32_t offset = static_cast<std::uint32_t>(file.size());

    put32(file, 0x04034b50);
    put16(file, 20);
    put16(file, e.flags);
    put16(file, method);
    put16(file, 0);       // time
    put16(file, 0x0021);  // date
    put32(file, crc);
    put32(file, static_cast<std::uint32_t>(stored.size()));
    put32(file, size);
    put16(file, static_cast<std::uint32_t>(e.name.size()));
    put16(file, 0);
    file += e.name;
    file += stored;

    put32(central, 0x02014b50);
    put16(central, (3 << 8) | 20);  // made by Unix
    put16(central, 20);
    put16(central, e.flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x0021);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(stored.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, e.external_attributes);
    put32(central, offset);
    central += e.name;
  }
  const std::uint32_t central_offset = static_cast<std::uint32_t>(file.size());
  file += central;
  put32(file, 0x06054b50);
  put16(file, 0);
  put16(file, 0);
  put16(file, static_cast<std::uint32_t>(entries.size()));
  put16(file, static_cast<std::uint32_t>(entries.size()));
  put32(file, static_cast<std::uint32_t>(central.size()));
  put32(file, central_offset);
  put16(file, 0);
  return file;
}

}  // namespace larkwell::test
