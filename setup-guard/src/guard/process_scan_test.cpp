#include "guard/process_scan.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace larkwell::guard {
namespace {

// A process that has ended but is not yet reaped has no program link any more and counts as
// ending (as one does from the moment it starts to end); a running one does not.
TEST(ProcessScan, AProcessThatHasEndedCountsAsEnding) {
  EXPECT_FALSE(process_exiting(::getpid()));
  EXPECT_TRUE(process_start_time(::getpid()).has_value());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Wait until the child is a zombie, without reaping it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(process_exiting(child));
  EXPECT_TRUE(process_image(child).path.empty());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Gone altogether: nothing to read, nothing ending.
  EXPECT_FALSE(process_exiting(child));
}

}  // namespace
}  // namespace larkwell::guard
