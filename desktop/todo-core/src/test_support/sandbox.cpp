#include "test_support/sandbox.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace larkwell::test {

namespace {
const char* const kVariables[] = {"HOME",           "TMPDIR",         "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
                                  "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
}

Sandbox::Sandbox() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/larkwell-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = std::filesystem::canonical(pattern);
  for (const char* name : kVariables) {
    const char* old = getenv(name);
    saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  auto make = [&](const char* name, const char* relative) {
    auto folder = root_ / relative;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    setenv(name, folder.c_str(), 1);
  };
  make("HOME", "home");
  make("TMPDIR", "tmp");
  make("XDG_DATA_HOME", "home/.local/share");
  make("XDG_CONFIG_HOME", "home/.config");
  make("XDG_CACHE_HOME", "home/.cache");
  make("XDG_STATE_HOME", "home/.local/state");
  make("XDG_RUNTIME_DIR", "run");
}

Sandbox::~Sandbox() {
  for (const auto& [name, value] : saved_env_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ignored;
  // Tests may leave read-only folders behind; give them back before removing the tree.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << bytes;
}

std::set<std::string> list_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace larkwell::test
