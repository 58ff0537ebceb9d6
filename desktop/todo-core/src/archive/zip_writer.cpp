#include "archive/zip_writer.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/os_error.h"

namespace larkwell {

namespace {

// DOS date word of 1980-01-01 (day 1, month 1, year 0) and time word of 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0x0000;
constexpr zip_uint32_t kRegularFileMode = 0100644;
// The general purpose bits a source may set (libzip's own mask, private to it).
constexpr zip_uint16_t kGeneralPurposeBitsAllowed = 0x0836;

std::string zip_text(zip_t* archive) { return zip_strerror(archive); }

// The bytes of entries read or compressed but not yet written, at most; one larger entry is taken
// alone. It bounds what a backup holds of its attachments at once (each is at most 64 MiB).
constexpr std::uint64_t kPendingBytes = 64ull * 1024 * 1024;

// Worker threads that compress entries: a share of the machine, at least one so that reading and
// compressing overlap the caller's own work.
unsigned worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

// Deflate as libzip's own does it (raw, window of 2^15, memory level 9, the default strategy), so
// that an entry compressed here is the entry libzip would write; the same input gives the same
// bytes however it is fed.
Result<std::string> deflate_raw(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail("deflate failed to start");
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) return fail("deflate failed");
  return out;
}

// Compresses into `out` what `z` has been given; with Z_FINISH until the stream's end.
bool pump(z_stream& z, int flush, std::string& out) {
  char block[1 << 16];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    const int done = deflate(&z, flush);
    if (done == Z_STREAM_ERROR) return false;
    out.append(block, sizeof block - z.avail_out);
    if (flush == Z_FINISH ? done == Z_STREAM_END : z.avail_out != 0) return true;
  }
}

}  // namespace

struct DeflatingEntry::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> parts;
  bool closed = false;
  bool stopping = false;
  bool finished = false;
  DeflatingEntry::Deflated result;
  std::optional<Error> failed;
  std::thread thread;

  void run() {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
      std::lock_guard<std::mutex> lock(mutex);
      failed = fail("deflate failed to start");
      finished = true;
      changed.notify_all();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || closed || !parts.empty(); });
      if (stopping) break;
      const bool last = parts.empty();
      std::string part = last ? std::string() : std::move(parts.front());
      if (!last) parts.pop_front();
      lock.unlock();
      result.crc = static_cast<std::uint32_t>(
          crc32_z(result.crc, reinterpret_cast<const Bytef*>(part.data()), part.size()));
      result.size += part.size();
      z.next_in = reinterpret_cast<Bytef*>(part.data());
      z.avail_in = static_cast<uInt>(part.size());
      const bool pumped = pump(z, last ? Z_FINISH : Z_NO_FLUSH, result.compressed);
      lock.lock();
      if (!pumped) failed = fail("deflate failed");
      if (last || !pumped) {
        finished = true;
        changed.notify_all();
        break;
      }
    }
    deflateEnd(&z);
  }
};

DeflatingEntry::DeflatingEntry() : state_(std::make_unique<State>()) {
  State* shared = state_.get();
  state_->thread = std::thread([shared] { shared->run(); });
}
DeflatingEntry::DeflatingEntry(DeflatingEntry&&) noexcept = default;
DeflatingEntry& DeflatingEntry::operator=(DeflatingEntry&&) noexcept = default;
DeflatingEntry::~DeflatingEntry() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

void DeflatingEntry::write(std::string part) {
  if (part.empty()) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->parts.push_back(std::move(part));
  }
  state_->changed.notify_all();
}

Result<DeflatingEntry::Deflated> DeflatingEntry::finish() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return state_->finished; });
  if (state_->failed) return *state_->failed;
  return std::move(state_->result);
}

// Kept at a fixed address: libzip's callbacks hold pointers into it until the archive is gone.
struct ZipWriter::State {
  int fd = -1;
  zip_t* archive = nullptr;
  zip_error_t error{};
  std::uint64_t length = 0;  // bytes in the file so far
  std::uint64_t offset = 0;  // where the next write goes
  // The first failure that is not libzip's own, reported in its place.
  std::optional<Error> failure;

  // One entry of more than no bytes: compressed by a worker, written by libzip in its turn.
  struct Entry {
    State* owner = nullptr;
    std::uint64_t size = 0;
    std::string bytes;  // add()'s, until compressed
    Provider provide;   // add_later()'s
    std::string changed_message;
    Reached reached;
    std::optional<DeflatingEntry> deflating;  // add_deflating()'s, waited for when reached
    bool precompressed = false;               // no worker compresses it
    bool counted = false;                     // its size is among the pending bytes
    bool done = false;
    std::optional<Error> failed;
    std::string compressed;
    std::uint32_t crc = 0;
    bool checked = false;  // `reached` ran
    std::uint64_t position = 0;
    zip_error_t error{};
  };
  // Filled by the caller's thread under `mutex`; an element stays where it is when others are
  // added behind it, so that a worker and libzip may keep a reference to it.
  std::deque<Entry> entries;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;             // the first entry no worker has taken
  std::uint64_t pending_bytes = 0;  // of counted entries taken and not yet written
  bool stopping = false;
  std::vector<std::thread> workers;

  State() { zip_error_init(&error); }
  ~State() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& w : workers) w.join();
    if (archive) zip_discard(archive);
    zip_error_fini(&error);
    for (Entry& e : entries) zip_error_fini(&e.error);
  }

  void remember(Error e) {
    if (!failure) failure = std::move(e);
  }

  // Whether the next entry may be taken now: always the text of an add(), whose bytes are held
  // already; an entry still to be read when it fits beside what is pending, or when nothing is.
  bool may_take_next() const {
    if (next >= entries.size()) return false;
    const Entry& e = entries[next];
    if (!e.provide) return true;
    return pending_bytes == 0 || pending_bytes + e.size <= kPendingBytes;
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || may_take_next(); });
      if (stopping) return;
      Entry& e = entries[next++];
      if (e.provide) {
        e.counted = true;
        pending_bytes += e.size;
      }
      lock.unlock();
      if (!e.precompressed) compress(e);
      lock.lock();
      e.done = true;
      changed.notify_all();
    }
  }

  static void compress(Entry& e) {
    std::string read;
    const std::string* bytes = &e.bytes;
    if (e.provide) {
      Result<std::string> provided = e.provide();
      if (!provided) {
        e.failed = std::move(provided).error();
        return;
      }
      if (provided->size() != e.size) {
        e.failed = fail(e.changed_message);
        return;
      }
      read = std::move(provided).value();
      bytes = &read;
    }
    e.crc =
        static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes->data()), bytes->size()));
    Result<std::string> compressed = deflate_raw(*bytes);
    std::string().swap(e.bytes);
    if (!compressed) {
      e.failed = std::move(compressed).error();
      return;
    }
    e.compressed = std::move(compressed).value();
  }

  // Waits for the entry's worker; false, with the failure remembered, when the entry failed.
  bool settle(Entry& e) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return e.done; });
    }
    if (e.deflating) {
      Result<DeflatingEntry::Deflated> deflated = e.deflating->finish();
      e.deflating.reset();
      if (deflated) {
        e.size = deflated->size;
        e.crc = deflated->crc;
        e.compressed = std::move(deflated->compressed);
      } else {
        e.failed = std::move(deflated).error();
      }
    }
    if (e.failed) {
      remember(*e.failed);
      return false;
    }
    if (!e.checked) {
      e.checked = true;
      if (e.reached) {
        if (Status ok = e.reached(); !ok) {
          e.failed = ok.error();
          remember(std::move(ok).error());
          return false;
        }
      }
    }
    return true;
  }

  // The entry is written: its bytes go, and what was pending of them.
  void release(Entry& e) {
    std::string().swap(e.compressed);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (e.counted) {
        pending_bytes -= e.size;
        e.counted = false;
      }
    }
    changed.notify_all();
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

// One entry as libzip reads it: already compressed, with its size and CRC, so that libzip copies
// it as it is. It waits for the entry's worker when libzip reaches it.
zip_int64_t entry_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* e = static_cast<State::Entry*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      if (len < sizeof(*st)) {
        zip_error_set(&e->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      if (!e->owner->settle(*e)) {
        zip_error_set(&e->error, ZIP_ER_READ, 0);
        return -1;
      }
      zip_stat_init(st);
      st->size = e->size;
      st->comp_size = e->compressed.size();
      st->crc = e->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      return sizeof(*st);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      // What libzip's deflate tells of its entries: version 2.0 needed, normal compression.
      auto* attributes = static_cast<zip_file_attributes_t*>(data);
      if (len < sizeof(*attributes)) {
        zip_error_set(&e->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      attributes->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      attributes->version_needed = 20;
      attributes->general_purpose_bit_mask = kGeneralPurposeBitsAllowed;
      attributes->general_purpose_bit_flags = 0;
      return sizeof(*attributes);
    }
    case ZIP_SOURCE_OPEN:
      if (!e->owner->settle(*e)) {
        zip_error_set(&e->error, ZIP_ER_READ, 0);
        return -1;
      }
      e->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t left = e->compressed.size() - e->position;
      const std::uint64_t n = len < left ? len : left;
      std::memcpy(data, e->compressed.data() + e->position, n);
      e->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      e->owner->release(*e);
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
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
  State* shared = state.get();
  for (unsigned i = 0; i < worker_count(); ++i) state->workers.emplace_back([shared] { shared->work(); });
  return ZipWriter(std::move(state));
}

namespace {

Status configure_entry(zip_t* a, std::int64_t index) {
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(a, i, ZIP_CM_DEFLATE, 6) < 0 ||
      zip_file_set_dostime(a, i, kDosTime, kDosDate, 0) < 0 ||
      zip_file_set_external_attributes(a, i, 0, ZIP_OPSYS_UNIX, kRegularFileMode << 16) < 0)
    return fail(zip_text(a));
  return {};
}

// An entry of no bytes goes to libzip as it is, which stores it uncompressed.
Result<zip_int64_t> add_empty(zip_t* a, std::string_view name) {
  zip_source_t* source = zip_source_buffer(a, nullptr, 0, 0);
  if (!source) return fail(zip_strerror(a));
  const std::string entry(name);
  zip_int64_t index = zip_file_add(a, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_strerror(a));
  }
  return index;
}

Status add_entry(State& state, std::string_view name, State::Entry entry) {
  zip_t* a = state.archive;
  if (entry.size == 0) {
    LARKWELL_TRY(zip_int64_t index, add_empty(a, name));
    return configure_entry(a, index);
  }
  State::Entry* e = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    e = &state.entries.emplace_back(std::move(entry));
    e->owner = &state;
    zip_error_init(&e->error);
  }
  state.changed.notify_all();
  zip_source_t* source = zip_source_function(a, entry_callback, e);
  if (!source) return fail(zip_text(a));
  const std::string name_text(name);
  zip_int64_t index = zip_file_add(a, name_text.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_text(a));
  }
  return configure_entry(a, index);
}

}  // namespace

Status ZipWriter::add(std::string_view name, std::string bytes) {
  State::Entry e;
  e.size = bytes.size();
  e.bytes = std::move(bytes);
  return add_entry(*state_, name, std::move(e));
}

Status ZipWriter::add_deflating(std::string_view name, DeflatingEntry entry) {
  State::Entry e;
  e.size = 1;  // not empty; the length is the entry's own once it is done
  e.deflating.emplace(std::move(entry));
  e.precompressed = true;
  return add_entry(*state_, name, std::move(e));
}

Status ZipWriter::add_later(std::string_view name, std::uint64_t size, Provider provide,
                            std::string changed_message, Reached reached) {
  State::Entry e;
  e.size = size;
  e.provide = std::move(provide);
  e.changed_message = std::move(changed_message);
  e.reached = std::move(reached);
  if (size == 0) {
    // Nothing to compress: read and checked here, as a worker would.
    Result<std::string> bytes = e.provide();
    if (!bytes) return std::move(bytes).error();
    if (!bytes->empty()) return fail(e.changed_message);
    if (e.reached) LARKWELL_TRY_STATUS(e.reached());
  }
  return add_entry(*state_, name, std::move(e));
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
