#pragma once
// What the install guard's tests share: a temporary installation with its payload manifest, the
// stand-in programs, and readers of the guard's UTF-16 files.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"

namespace larkwell::guard::testing {

// The payload manifest's bytes: the mark, then every member followed by `line_end`.
std::string manifest_bytes(const std::vector<std::u16string>& members,
                           std::u16string_view line_end = u"\r\n");

void write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
std::string read_whole(const std::filesystem::path& path);
mode_t mode_of(const std::filesystem::path& path);

// The lines of a UTF-16LE file with a mark (as UTF-8, without CR LF); empty when it is missing.
std::vector<std::string> read_utf16_lines(const std::filesystem::path& path);

// Waits (up to 20 s) until `done` holds; false when it never did.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

std::string setup_guard_program();
std::string sleeper_old();  // file version 0.2.12.9
std::string sleeper_new();  // file version 0.2.13.0

// A private folder holding an installation ("install": larkwell-desktop.exe, uninstall.exe and
// what a test adds), a state folder ("state") and a temporary folder ("tmp") that TMPDIR names
// while the object lives.
class GuardSandbox {
 public:
  GuardSandbox();
  ~GuardSandbox();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path install() const { return root_ / "install"; }
  std::filesystem::path state() const { return root_ / "state"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  std::filesystem::path manifest() const { return root_ / "payload.txt"; }

  // Writes the manifest with these members (the main program and the uninstaller are added first
  // unless `complete` is false).
  void write_manifest(const std::vector<std::u16string>& members, bool complete = true);
  // A file of the installation, relative with '/'.
  void add_file(const std::string& relative, std::string_view bytes, mode_t mode = 0644);
  // Puts a copy of a stand-in program in place of the main program.
  void install_program(const std::string& program);
  // Every file below the installation with its bytes and permission bits.
  std::map<std::string, std::pair<std::string, mode_t>> snapshot() const;

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_tmpdir_;
};

}  // namespace larkwell::guard::testing
