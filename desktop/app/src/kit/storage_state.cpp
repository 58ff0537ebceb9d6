#include "kit/storage_state.h"

#include <sys/stat.h>

#include <cstring>
#include <exception>
#include <utility>

#include "archive/writer.h"
#include "local/database.h"

namespace larkwell {

namespace {

// As long as the store's own connection waits for a lock.
constexpr int kReaderBusyTimeoutMs = 3000;
// Enough for the reads a page keeps on their way at once; more are opened when asked and closed
// when they end.
constexpr std::size_t kIdleReaders = 4;

}  // namespace

StorageSlot open_storage_slot(const std::filesystem::path& data_folder) {
  auto opened = open_storage(data_folder, write_backup_zip);
  if (!opened) return StorageSlot(std::in_place_type<std::string>, opened.message());
  return StorageSlot(std::in_place_type<OpenStorage>, std::move(opened).value());
}

StoreReaders::Lease::Lease(StoreReaders* owner, std::unique_ptr<sqlite::Connection> connection,
                           std::uint64_t generation)
    : owner_(owner),
      connection_(std::move(connection)),
      generation_(generation),
      exceptions_(std::uncaught_exceptions()) {}

StoreReaders::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      connection_(std::move(other.connection_)),
      generation_(other.generation_),
      exceptions_(other.exceptions_) {}

StoreReaders::Lease::~Lease() {
  if (!owner_) return;
  // A read that ended abnormally may have left a statement under way.
  const bool sound = std::uncaught_exceptions() <= exceptions_;
  if (sound) connection_->rollback_if_open();
  owner_->give_back(std::move(connection_), generation_, sound);
}

std::optional<StoreReaders::Lease> StoreReaders::take(sqlite::Connection& store) {
  const std::string path = store.main_file_name();
  struct stat file {};
  std::vector<std::unique_ptr<sqlite::Connection>> closing;
  std::unique_lock<std::mutex> lock(mutex_);
  if (path.empty() || ::stat(path.c_str(), &file) != 0) {
    closing = retire_locked();
    return std::nullopt;
  }
  if (!identity_ || identity_->path != path || identity_->device != file.st_dev ||
      identity_->inode != file.st_ino) {
    closing = retire_locked();
    identity_ = Identity{path, file.st_dev, file.st_ino, takes_wal_readers(store)};
  }
  if (!identity_->shareable) return std::nullopt;
  std::unique_ptr<sqlite::Connection> reader;
  if (!idle_.empty()) {
    reader = std::move(idle_.back());
    idle_.pop_back();
  } else {
    // Never read as an address: a folder whose name looks like one must not open another file.
    auto opened = sqlite::Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    // A reader that does not open leaves the read to the store's own connection.
    if (!opened.ok() || !opened->set_busy_timeout_ms(kReaderBusyTimeoutMs).ok()) return std::nullopt;
    reader = std::make_unique<sqlite::Connection>(std::move(opened).value());
  }
  // The read's snapshot is taken here, under the store lock: a read then answers the store as it
  // stood between two jobs, as a read under the lock did, and never between two transactions of
  // one job.
  if (!begin_read_snapshot(*reader)) return std::nullopt;
  ++in_use_;
  return Lease(this, std::move(reader), generation_);
}

void StoreReaders::follow(const sqlite::Connection& store) {
  std::vector<std::unique_ptr<sqlite::Connection>> closing;
  const char* file = sqlite3_db_filename(store.raw(), "main");
  std::lock_guard<std::mutex> lock(mutex_);
  if (identity_ && (file == nullptr || identity_->path != file)) closing = retire_locked();
}

void StoreReaders::retire() {
  std::vector<std::unique_ptr<sqlite::Connection>> closing;
  std::lock_guard<std::mutex> lock(mutex_);
  closing = retire_locked();
}

std::vector<std::unique_ptr<sqlite::Connection>> StoreReaders::retire_locked() {
  ++generation_;
  identity_.reset();
  return std::exchange(idle_, {});
}

void StoreReaders::give_back(std::unique_ptr<sqlite::Connection> connection, std::uint64_t generation,
                             bool sound) {
  std::lock_guard<std::mutex> lock(mutex_);
  --in_use_;
  if (sound && generation == generation_ && idle_.size() < kIdleReaders)
    idle_.push_back(std::move(connection));
  // Otherwise it closes here, as it leaves.
}

std::size_t StoreReaders::open_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size() + in_use_;
}

}  // namespace larkwell
