#pragma once
// A data folder that takes no writes, as the program meets one: a disk remounted read-only after
// an error, or a full one. Real files and real refusals from the kernel, no mock of either.

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <utility>
#include <vector>

namespace larkwell::test {

// Every file and folder of the tree without write permission while it lives. A test run as root,
// whom modes do not stop, runs its thread meanwhile without the capabilities that pass over them
// (capabilities are a thread's own), so that the kernel refuses as it does for the person.
class ReadOnlyTree {
 public:
  explicit ReadOnlyTree(std::filesystem::path root);
  ~ReadOnlyTree();
  ReadOnlyTree(const ReadOnlyTree&) = delete;
  ReadOnlyTree& operator=(const ReadOnlyTree&) = delete;

  // Whether a new file in the tree's top folder is refused now: the test means nothing otherwise.
  bool refuses_writes() const;

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> modes_;
  bool capabilities_dropped_ = false;
};

// No file of the process grows while it lives (a file size limit of 0, its signal ignored): what
// a full disk is to SQLite and to the program's own writes.
class NoRoomToGrow {
 public:
  NoRoomToGrow();
  ~NoRoomToGrow() { end(); }
  NoRoomToGrow(const NoRoomToGrow&) = delete;
  NoRoomToGrow& operator=(const NoRoomToGrow&) = delete;

  // Room again, as on another disk.
  void end();

 private:
  rlimit saved_{};
  struct sigaction saved_signal_ {};
  bool active_ = false;
};

}  // namespace larkwell::test
