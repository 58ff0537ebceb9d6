#pragma once
// StorageState: the one open store of the process, or the text of the error that kept it from
// opening, which every store user then answers. Callers hold its lock for a whole store job.
//
// Beside it, read-only connections of the same store file for the reads of the task lists: each
// such read runs in one transaction of a connection of its own, so that reads do not wait for one
// another and a job that comes while one runs does not wait for it. A reader is handed out under
// the store lock, with its transaction's snapshot taken there: in WAL mode it then reads the store
// as it stood between two jobs, whatever is written while it reads. It reads the file the store's
// own connection has open at that moment: after a data-folder move, or a store reopened or closed,
// the idle readers of the old file are closed and those still reading it once they are done.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/poison_mutex.h"
#include "local/storage.h"
#include "sqlite/connection.h"

namespace larkwell {

using StorageSlot = std::variant<OpenStorage, std::string>;

class StoreReaders {
 public:
  // One reader while a read runs; back to the idle ones when it ends, or closed when the store it
  // reads is no longer the open one or the read ended abnormally.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    sqlite::Connection& connection() { return *connection_; }

   private:
    friend class StoreReaders;
    Lease(StoreReaders* owner, std::unique_ptr<sqlite::Connection> connection, std::uint64_t generation);
    StoreReaders* owner_;
    std::unique_ptr<sqlite::Connection> connection_;
    std::uint64_t generation_;
    int exceptions_;
  };

  StoreReaders() = default;
  StoreReaders(const StoreReaders&) = delete;
  StoreReaders& operator=(const StoreReaders&) = delete;

  // A reader of the file `store` has open, in a read transaction whose snapshot is taken; called
  // under the store lock. None where the store
  // takes no readers (no file, opened for reading alone or in exclusive locking, not in WAL mode,
  // a reader that does not open): the read then runs on the store's own connection, as before.
  std::optional<Lease> take(sqlite::Connection& store);
  // Called under the store lock after a job: where the store's connection now has another file
  // open, the readers of the old one are let go.
  void follow(const sqlite::Connection& store);
  // Lets every reader go: the idle ones are closed now, those in use when their reads end.
  void retire();

  // The readers open now, idle or in use, for tests.
  std::size_t open_count() const;

 private:
  struct Identity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    bool shareable = false;
  };
  void give_back(std::unique_ptr<sqlite::Connection> connection, std::uint64_t generation, bool sound);
  // Under mutex_: the idle readers, for closing outside it.
  std::vector<std::unique_ptr<sqlite::Connection>> retire_locked();

  mutable std::mutex mutex_;
  std::optional<Identity> identity_;
  std::vector<std::unique_ptr<sqlite::Connection>> idle_;
  std::uint64_t generation_ = 0;
  std::size_t in_use_ = 0;
};

struct StorageState {
  explicit StorageState(StorageSlot initial) : slot(std::move(initial)) {}
  PoisonMutex<StorageSlot> slot;
  // After the slot, so closed before it: the store's own connection, closing last, checkpoints
  // the WAL into the database file as it did without readers.
  StoreReaders readers;
};

// The result of opening the store in the default data folder, as StorageState keeps it.
StorageSlot open_storage_slot(const std::filesystem::path& data_folder);

}  // namespace larkwell
