#include "test_support/guard_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/utf16.h"

namespace larkwell::guard::testing {

namespace fs = std::filesystem;

std::string manifest_bytes(const std::vector<std::u16string>& members, std::u16string_view line_end) {
  std::u16string text = u"\uFEFF";
  for (const std::u16string& m : members) {
    text += m;
    text += line_end;
  }
  return utf16le_bytes(text);
}

void write_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  ::chmod(path.c_str(), mode);
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return bytes.str();
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> read_utf16_lines(const fs::path& path) {
  const std::string bytes = read_whole(path);
  if (bytes.size() < 2) return {};
  std::u16string text = utf16le_units(bytes);
  if (text.front() != u'\uFEFF') throw std::runtime_error("no byte-order mark in " + path.string());
  text.erase(0, 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) throw std::runtime_error("a line without CR LF in " + path.string());
    lines.push_back(utf8_from_utf16(text.substr(start, end - start)).value_or("<bad UTF-16>"));
    start = end + 2;
  }
  return lines;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string setup_guard_program() { return SETUP_GUARD_PATH; }
std::string sleeper_old() { return GUARD_SLEEPER_OLD; }
std::string sleeper_new() { return GUARD_SLEEPER_NEW; }

GuardSandbox::GuardSandbox() {
  Result<fs::path> made = make_private_temp_dir("guard-test-");
  if (!made) throw std::runtime_error("no temporary folder");
  // The installation's path must be free of links, as the guard demands.
  root_ = fs::canonical(*made);
  fs::create_directories(install());
  fs::create_directories(tmp());
  add_file("larkwell-desktop.exe", "old program", 0755);
  add_file("uninstall.exe", "old uninstaller", 0755);
  if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = t;
  ::setenv("TMPDIR", tmp().c_str(), 1);
}

GuardSandbox::~GuardSandbox() {
  if (old_tmpdir_)
    ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  (void)remove_tree(root_);
}

void GuardSandbox::write_manifest(const std::vector<std::u16string>& members, bool complete) {
  std::vector<std::u16string> all;
  if (complete) all = {u"larkwell-desktop.exe", u"uninstall.exe"};
  all.insert(all.end(), members.begin(), members.end());
  write_file(manifest(), manifest_bytes(all));
}

void GuardSandbox::add_file(const std::string& relative, std::string_view bytes, mode_t mode) {
  write_file(install() / relative, bytes, mode);
}

void GuardSandbox::install_program(const std::string& program) {
  const fs::path target = install() / "larkwell-desktop.exe";
  fs::remove(target);
  fs::copy_file(program, target);
  ::chmod(target.c_str(), 0755);
}

std::map<std::string, std::pair<std::string, mode_t>> GuardSandbox::snapshot() const {
  std::map<std::string, std::pair<std::string, mode_t>> out;
  for (const auto& entry : fs::recursive_directory_iterator(install())) {
    const std::string relative = fs::relative(entry.path(), install()).string();
    if (entry.is_symlink())
      out[relative] = {"<link>", 0};
    else if (entry.is_regular_file())
      out[relative] = {read_whole(entry.path()), mode_of(entry.path())};
    else
      out[relative] = {"<folder>", mode_of(entry.path())};
  }
  return out;
}

}  // namespace larkwell::guard::testing
