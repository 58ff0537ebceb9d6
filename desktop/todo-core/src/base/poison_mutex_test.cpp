#include "base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace larkwell {
namespace {

TEST(PoisonMutex, AJobThatThrowsPoisonsItForTheNextTaker) {
  PoisonMutex<std::vector<int>> state;
  EXPECT_EQ(state.run([](std::vector<int>& v) { v.push_back(1); }).has_value(), true);

  std::thread job([&] {
    try {
      state.run([](std::vector<int>& v) {
        v.push_back(2);
        throw std::runtime_error("disk gone");
      });
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "disk gone");  // the failure goes on to the job's own caller
    }
  });
  job.join();

  EXPECT_TRUE(state.poisoned());
  EXPECT_FALSE(state.lock().has_value());
  bool called = false;
  EXPECT_FALSE(state.run([&](std::vector<int>&) { called = true; }).has_value());
  EXPECT_FALSE(called);
}

TEST(PoisonMutex, GuardUnwoundByAnExceptionPoisons) {
  struct Case {
    const char* name;
    bool throws;
    bool poisoned;
  };
  const Case cases[] = {{"holder returns", false, false}, {"holder throws", true, true}};
  for (const Case& c : cases) {
    PoisonMutex<int> m(0);
    try {
      auto guard = m.lock();
      ASSERT_TRUE(guard) << c.name;
      **guard = 5;
      if (c.throws) throw std::logic_error("broken");
    } catch (const std::logic_error&) {
    }
    EXPECT_EQ(m.poisoned(), c.poisoned) << c.name;
  }
}

TEST(PoisonMutex, TakingItWhileAnotherExceptionUnwindsIsNoFailure) {
  PoisonMutex<int> m(0);
  struct TakesLockInDestructor {
    PoisonMutex<int>& m;
    ~TakesLockInDestructor() {
      auto g = m.lock();
      if (g) ++**g;
    }
  };
  try {
    TakesLockInDestructor t{m};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.poisoned());
  EXPECT_EQ(*m.run([](int& v) { return v; }), 1);
}

TEST(PoisonMutex, SerialisesHolders) {
  PoisonMutex<long> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter.run([](long& v) { v = v + 1; });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(*counter.run([](long& v) { return v; }), 8000);
}

TEST(PoisonMutex, RunReturnsTheJobsValue) {
  PoisonMutex<std::string> m(std::string("a"));
  auto r = m.run([](std::string& s) { return s + "b"; });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "ab");
}

}  // namespace
}  // namespace larkwell
