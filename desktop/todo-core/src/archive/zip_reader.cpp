#include "archive/zip_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "base/os_error.h"

namespace larkwell {

struct ZipReader::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive) zip_discard(archive);
  }
};

struct ZipEntryStream::Handle {
  zip_file_t* file = nullptr;
  ~Handle() {
    if (file) zip_fclose(file);
  }
};

ZipEntryStream::ZipEntryStream(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

Result<std::size_t> ZipEntryStream::read(void* buffer, std::size_t size) {
  zip_int64_t n = zip_fread(handle_->file, buffer, size);
  if (n < 0) return fail(zip_file_strerror(handle_->file));
  return static_cast<std::size_t>(n);
}

ZipReader::ZipReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(int fd) {
  // zip_fdopen takes the descriptor over, so it gets a copy of its own.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail_errno(os_error_text(errno), errno);
  int error = 0;
  zip_t* archive = zip_fdopen(copy, ZIP_RDONLY, &error);
  if (!archive) {
    ::close(copy);
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return fail(text);
  }
  auto handle = std::make_unique<Handle>();
  handle->archive = archive;
  return ZipReader(std::move(handle));
}

std::uint64_t ZipReader::entry_count() const {
  zip_int64_t n = zip_get_num_entries(handle_->archive, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<ZipEntryInfo> ZipReader::entry(std::uint64_t index) const {
  zip_t* a = handle_->archive;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(a, index, ZIP_FL_ENC_RAW, &st) < 0) return fail(zip_strerror(a));
  ZipEntryInfo info;
  if (st.valid & ZIP_STAT_NAME) info.name = st.name;
  if (st.valid & ZIP_STAT_SIZE) info.declared_size = st.size;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(a, index, 0, &opsys, &attributes) < 0) return fail(zip_strerror(a));
  info.external_attributes = attributes;
  return info;
}

Result<ZipEntryStream> ZipReader::open_entry(std::uint64_t index) const {
  zip_t* a = handle_->archive;
  zip_file_t* file = zip_fopen_index(a, index, 0);
  if (!file) return fail(zip_strerror(a));
  auto handle = std::make_unique<ZipEntryStream::Handle>();
  handle->file = file;
  return ZipEntryStream(std::move(handle));
}

}  // namespace larkwell
