#pragma once
// A private temporary folder for one test, with HOME, XDG_* and TMPDIR pointed inside it for the
// test's lifetime, and small file helpers for checking what the code under test left on disk.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace larkwell::test {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Names of the entries directly inside `folder`.
std::set<std::string> list_names(const std::filesystem::path& folder);

}  // namespace larkwell::test
