#pragma once
// A ZIP archive read with libzip from a file the caller has opened: the entry count, each entry's
// raw name, external attributes and declared size, and a reader of its decompressed bytes that
// checks the CRC-32 at the end. Failures carry libzip's text; callers put their own words in its
// place.

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace larkwell {

struct ZipEntryInfo {
  std::string name;  // the bytes as stored, never re-encoded
  std::uint32_t external_attributes = 0;
  std::uint64_t declared_size = 0;  // the uncompressed size the archive states
};

class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();
  // Up to `size` bytes; 0 at the end. A decompression or CRC failure is an error.
  Result<std::size_t> read(void* buffer, std::size_t size);

  struct Handle;

 private:
  friend class ZipReader;
  explicit ZipEntryStream(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

class ZipReader {
 public:
  // Reads the end record and the central directory through its own copy of `fd`.
  static Result<ZipReader> open(int fd);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::uint64_t entry_count() const;
  Result<ZipEntryInfo> entry(std::uint64_t index) const;
  // Fails for an encrypted entry or a compression method that cannot be read.
  Result<ZipEntryStream> open_entry(std::uint64_t index) const;

  struct Handle;

 private:
  explicit ZipReader(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace larkwell
