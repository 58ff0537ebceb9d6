#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "base/test_support/latch.h"

namespace larkwell::platform {
namespace {

using namespace std::chrono_literals;
using larkwell::testing::Latch;

TEST(WorkerPool, AJobThatThrowsLeavesThePoolRunning) {
  WorkerPool pool(1);
  Latch ran;
  ASSERT_TRUE(pool.spawn([] { throw std::runtime_error("broken job"); }));
  ASSERT_TRUE(pool.spawn([&] { ran.set(); }));
  EXPECT_TRUE(ran.wait());
}

TEST(WorkerPool, AJobMayStopAndDestroyItsOwnPool) {
  for (std::size_t threads : {1u, 3u}) {
    auto pool = std::make_unique<WorkerPool>(threads);
    Latch done;
    ASSERT_TRUE(pool->spawn([&] {
      pool.reset();  // its own thread can be neither joined nor left joinable
      done.set();
    }));
    ASSERT_TRUE(done.wait()) << threads;
    EXPECT_EQ(pool, nullptr);
  }
}

struct SetsOnDestruction {
  explicit SetsOnDestruction(Latch* l) : latch(l) {}
  ~SetsOnDestruction() { latch->set(); }
  Latch* latch;
};

TEST(WorkerPool, StoppingWaitsForTheRunningJobAndDropsTheQueuedOnesUnrun) {
  WorkerPool pool(1);
  Latch started, gate, dropped;
  bool queued_ran = false;
  pool.spawn([&] {
    started.set();
    gate.wait();
  });
  ASSERT_TRUE(started.wait());
  auto token = std::make_shared<SetsOnDestruction>(&dropped);
  pool.spawn([&queued_ran, token] { queued_ran = true; });
  token.reset();
  std::thread stopper([&] { pool.stop(); });
  EXPECT_TRUE(dropped.wait()) << "the queued job is dropped while the running one still runs";
  gate.set();
  stopper.join();
  EXPECT_FALSE(queued_ran);
  EXPECT_FALSE(pool.spawn([] {}));
}

}  // namespace
}  // namespace larkwell::platform
