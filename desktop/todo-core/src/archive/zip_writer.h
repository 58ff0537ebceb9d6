#pragma once
// A ZIP archive written with libzip into a file the caller has opened, so that the caller decides
// the file's name, its creation and when it is flushed and moved into place. Every entry gets the
// backup's fixed settings: deflate at level 6, the DOS time 1980-01-01 00:00:00, the Unix mode
// 0o100644, no directory entries, and the UTF-8 name flag when the name is not pure ASCII.
//
// libzip writes the whole archive when it is finished; the content of an entry added with a
// provider is asked for only then, one entry at a time, and released before the next one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace larkwell {

class ZipWriter {
 public:
  // The bytes of one entry, asked for while the archive is written; a failure's message stops
  // the archive and is what finish() reports.
  using Provider = std::function<Result<std::string>()>;

  // An archive written to `fd`, an empty file open for reading and writing. The descriptor stays
  // the caller's.
  static Result<ZipWriter> start(int fd);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();  // an unfinished archive is dropped; whatever was written stays in the file

  // An entry whose bytes are kept until the archive is written.
  Status add(std::string_view name, std::string bytes);
  // An entry of `size` bytes that `provide` hands over while the archive is written; bytes of
  // another length fail the archive with `changed_message`.
  Status add_later(std::string_view name, std::uint64_t size, Provider provide, std::string changed_message);

  // Writes the archive: the entries in the order added, then the central directory. The failure
  // is a provider's message, the text of a failed write to the file, or libzip's own text.
  Status finish();

  struct State;

 private:
  explicit ZipWriter(std::unique_ptr<State> state);
  Status configure_entry(std::int64_t index);
  std::unique_ptr<State> state_;
};

}  // namespace larkwell
