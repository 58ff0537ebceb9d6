#pragma once
// A ZIP archive written with libzip into a file the caller has opened, so that the caller decides
// the file's name, its creation and when it is flushed and moved into place. Every entry gets the
// backup's fixed settings: deflate at level 6, the DOS time 1980-01-01 00:00:00, the Unix mode
// 0o100644, no directory entries, and the UTF-8 name flag when the name is not pure ASCII.
//
// The entries are compressed on worker threads as soon as they are added, several at a time, with
// the parameters of libzip's own deflate, so that the archive is the one libzip writes byte for
// byte; libzip then writes them in the order added when the archive is finished. The content of
// an entry added with a provider is read by a worker, and the bytes read but not yet written stay
// under a bound, whatever one entry's size.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell {

// An entry deflated by ZipWriter's parameters on a thread of its own from parts of its text, so
// that the caller makes the next part while the last one is compressed; the text itself is let go
// part by part. It goes into an archive with ZipWriter::add_deflating.
class DeflatingEntry {
 public:
  struct Deflated {
    std::uint64_t size = 0;  // of the text
    std::uint32_t crc = 0;
    std::string compressed;
  };

  DeflatingEntry();
  DeflatingEntry(DeflatingEntry&&) noexcept;
  DeflatingEntry& operator=(DeflatingEntry&&) noexcept;
  ~DeflatingEntry();  // an unfinished entry is dropped

  void write(std::string part);
  // Once, after the last part.
  Result<Deflated> finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

class ZipWriter {
 public:
  // The bytes of one entry, asked for on a worker thread, so it must not touch what the caller's
  // thread changes meanwhile; a failure's message stops the archive and is what finish() reports.
  using Provider = std::function<Result<std::string>()>;
  // Run on the caller's thread when the archive reaches an entry, in entry order, after the
  // entry's own bytes were read well and before they are written; a failure stops the archive.
  using Reached = std::function<Status()>;

  // An archive written to `fd`, an empty file open for reading and writing. The descriptor stays
  // the caller's.
  static Result<ZipWriter> start(int fd);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();  // an unfinished archive is dropped; whatever was written stays in the file

  // An entry whose bytes are kept until they are compressed.
  Status add(std::string_view name, std::string bytes);
  // An entry of a text that is not empty, still being deflated by `entry` (all its parts written);
  // the archive waits for it when it reaches it.
  Status add_deflating(std::string_view name, DeflatingEntry entry);
  // An entry of `size` bytes that `provide` hands over; bytes of another length fail the archive
  // with `changed_message`.
  Status add_later(std::string_view name, std::uint64_t size, Provider provide, std::string changed_message,
                   Reached reached = {});

  // Writes the archive: the entries in the order added, then the central directory. The failure
  // is the first failing entry's (a provider's message, its `changed_message` or its `reached`
  // failure), the text of a failed write to the file, or libzip's own text.
  Status finish();

  struct State;

 private:
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace larkwell
