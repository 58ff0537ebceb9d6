#include "platform/thread_group.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>

#include "base/test_support/latch.h"

namespace larkwell::platform {
namespace {

using larkwell::testing::Latch;

// A body that runs until it is asked to stop, then says so.
auto until_stopped(Latch& started, std::atomic<bool>& left) {
  return [&started, &left](std::stop_token stop) {
    started.set();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait(lock, stop, [] { return false; });
    left.store(true);
  };
}

TEST(ThreadGroup, StopAsksEveryThreadToStopAndJoinsItThenRefusesNewOnes) {
  ThreadGroup group;
  Latch first_started, second_started;
  std::atomic<bool> first_left{false}, second_left{false};
  ASSERT_TRUE(group.spawn(until_stopped(first_started, first_left)));
  ASSERT_TRUE(group.spawn(until_stopped(second_started, second_left)));
  ASSERT_TRUE(first_started.wait());
  ASSERT_TRUE(second_started.wait());
  group.stop();
  // Joined: both bodies have returned by the time stop() does.
  EXPECT_TRUE(first_left.load());
  EXPECT_TRUE(second_left.load());
  Status late = group.spawn([](std::stop_token) {});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.message(), "the application is ending");
}

TEST(ThreadGroup, ItsThreadsEndWithItAlsoAfterOthersHaveEnded) {
  std::atomic<bool> left{false};
  std::array<Latch, 20> runs;  // outlives the group, whose threads set them
  Latch started;
  {
    ThreadGroup group;
    for (Latch& done : runs) {
      ASSERT_TRUE(group.spawn([&done](std::stop_token) { done.set(); }));
      ASSERT_TRUE(done.wait());
    }
    ASSERT_TRUE(group.spawn(until_stopped(started, left)));
    ASSERT_TRUE(started.wait());
  }
  EXPECT_TRUE(left.load());
}

TEST(ThreadGroup, AThreadMayStopItsOwnGroup) {
  auto group = std::make_shared<ThreadGroup>();
  auto done = std::make_shared<Latch>();  // the thread that is let go may outlive the test
  ASSERT_TRUE(group->spawn([group, done](std::stop_token) {
    group->stop();  // its own thread is let go, not joined
    done->set();
  }));
  EXPECT_TRUE(done->wait());
}

}  // namespace
}  // namespace larkwell::platform
