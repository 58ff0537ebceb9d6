#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/fs.h"

namespace larkwell {
namespace {

// What the calls of `write` put on standard error, which is a file for the while.
template <class Write>
std::string standard_error_of(const std::filesystem::path& file, Write write) {
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(saved, 0);
  EXPECT_GE(target, 0);
  ::dup2(target, STDERR_FILENO);
  ::close(target);
  write();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  auto text = read_file(file);
  return text ? *text : "<" + text.message() + ">";
}

TEST(Log, EachLineIsTheTextAsGiven) {
  auto dir = TempDir::create("larkwell-log-test-");
  ASSERT_TRUE(dir) << dir.message();
  struct Case {
    void (*log)(std::string_view);
    std::string text;
  };
  const Case cases[] = {
      {log_warning, "未能打开待办窗口: 待办窗口不可用"},
      {log_warning, "[autobackup] disk full"},
      {log_error, "Larkwell 无法启动: LARKWELL_HOST_PORT is not a port: http"},
      // A text is never a format: what a failure's message holds arrives as it is.
      {log_warning, "100% of %s and %n"},
      {log_warning, ""},
  };
  for (const Case& c : cases) {
    const std::string written = standard_error_of(dir->path() / "stderr", [&] { c.log(c.text); });
    EXPECT_EQ(written, c.text + "\n");
  }
}

}  // namespace
}  // namespace larkwell
