#include "archive/zip_writer.h"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include "base/fs.h"
#include "base/os_error.h"

namespace larkwell {

namespace {

// DOS date word of 1980-01-01 (day 1, month 1, year 0) and time word of 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0x0000;
constexpr zip_uint32_t kRegularFileMode = 0100644;

std::string zip_text(zip_t* archive) { return zip_strerror(archive); }

}  // namespace

// Kept at a fixed address: libzip's callbacks hold pointers into it until the archive is gone.
struct ZipWriter::State {
  int fd = -1;
  zip_t* archive = nullptr;
  zip_error_t error{};
  std::uint64_t length = 0;  // bytes in the file so far
  std::uint64_t offset = 0;  // where the next write goes
  // The first failure that is not libzip's own, reported in its place.
  std::optional<Error> failure;

  struct Later {
    State* owner = nullptr;
    std::uint64_t size = 0;
    Provider provide;
    std::string changed_message;
    std::string bytes;
    std::uint64_t position = 0;
    zip_error_t error{};
  };
  std::deque<std::string> kept;  // contents of add(), alive until the archive is written
  std::deque<Later> later;

  State() { zip_error_init(&error); }
  ~State() {
    if (archive) zip_discard(archive);
    zip_error_fini(&error);
    for (Later& l : later) zip_error_fini(&l.error);
  }

  void remember(Error e) {
    if (!failure) failure = std::move(e);
  }
};

namespace {

using State = ZipWriter::State;

// The output file as a libzip source: the archive is written straight into the caller's file.
zip_int64_t output_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<State*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
          ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_STAT:
      // A new archive: there is nothing to read yet.
      zip_error_set(&s->error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_BEGIN_WRITE:
      s->length = s->offset = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      if (::lseek(s->fd, static_cast<off_t>(s->offset), SEEK_SET) < 0) {
        s->remember(fail_errno(os_error_text(errno), errno));
        zip_error_set(&s->error, ZIP_ER_SEEK, errno);
        return -1;
      }
      if (Status w = write_all(s->fd, std::string_view(static_cast<const char*>(data), len)); !w) {
        s->remember(w.error());
        zip_error_set(&s->error, ZIP_ER_WRITE, w.error().os_errno);
        return -1;
      }
      s->offset += len;
      if (s->offset > s->length) s->length = s->offset;
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_int64_t at = zip_source_seek_compute_offset(s->offset, s->length, data, len, &s->error);
      if (at < 0) return -1;
      s->offset = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// One entry whose bytes are fetched when libzip reaches it and dropped when it is done with it.
zip_int64_t later_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* l = static_cast<State::Later*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_OPEN: {
      Result<std::string> bytes = l->provide();
      if (!bytes) {
        l->owner->remember(std::move(bytes).error());
        zip_error_set(&l->error, ZIP_ER_READ, 0);
        return -1;
      }
      if (bytes->size() != l->size) {
        l->owner->remember(fail(l->changed_message));
        zip_error_set(&l->error, ZIP_ER_READ, 0);
        return -1;
      }
      l->bytes = std::move(bytes).value();
      l->position = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      const std::uint64_t left = l->bytes.size() - l->position;
      const std::uint64_t n = len < left ? len : left;
      std::memcpy(data, l->bytes.data() + l->position, n);
      l->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      std::string().swap(l->bytes);
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      if (len < sizeof(*st)) {
        zip_error_set(&l->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      zip_stat_init(st);
      st->size = l->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&l->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      zip_error_set(&l->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::start(int fd) {
  auto state = std::make_unique<State>();
  state->fd = fd;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_function_create(output_callback, state.get(), &error);
  if (!out) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  state->archive = zip_open_from_source(out, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!state->archive) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(out);
    return fail(text);
  }
  zip_error_fini(&error);
  return ZipWriter(std::move(state));
}

Status ZipWriter::configure_entry(std::int64_t index) {
  zip_t* a = state_->archive;
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(a, i, ZIP_CM_DEFLATE, 6) < 0 ||
      zip_file_set_dostime(a, i, kDosTime, kDosDate, 0) < 0 ||
      zip_file_set_external_attributes(a, i, 0, ZIP_OPSYS_UNIX, kRegularFileMode << 16) < 0)
    return fail(zip_text(a));
  return {};
}

Status ZipWriter::add(std::string_view name, std::string bytes) {
  zip_t* a = state_->archive;
  const std::string& kept = state_->kept.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(a, kept.data(), kept.size(), 0);
  if (!source) return fail(zip_text(a));
  const std::string entry(name);
  zip_int64_t index = zip_file_add(a, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_text(a));
  }
  return configure_entry(index);
}

Status ZipWriter::add_later(std::string_view name, std::uint64_t size, Provider provide,
                            std::string changed_message) {
  zip_t* a = state_->archive;
  State::Later& l = state_->later.emplace_back();
  l.owner = state_.get();
  l.size = size;
  l.provide = std::move(provide);
  l.changed_message = std::move(changed_message);
  zip_error_init(&l.error);
  zip_source_t* source = zip_source_function(a, later_callback, &l);
  if (!source) return fail(zip_text(a));
  const std::string entry(name);
  zip_int64_t index = zip_file_add(a, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_text(a));
  }
  return configure_entry(index);
}

Status ZipWriter::finish() {
  zip_t* a = state_->archive;
  if (zip_close(a) < 0) {
    if (state_->failure) return *state_->failure;
    return fail(zip_text(a));  // zip_discard in the destructor frees it
  }
  state_->archive = nullptr;
  if (state_->failure) return *state_->failure;
  return {};
}

}  // namespace larkwell
