#include "platform/invoke.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "platform/grants.h"
#include "platform/state_registry.h"
#include "platform/timers.h"
#include "platform/worker_pool.h"

namespace larkwell::platform {
namespace {

TEST(Resolver, AnswersExactlyOnceAndTellsWhenDropped) {
  std::vector<InvokeAnswer> answers;
  {
    Resolver r([&](InvokeAnswer a) { answers.push_back(std::move(a)); });
    Resolver copy = r;
    EXPECT_TRUE(copy.resolve(Json(5)));
    EXPECT_FALSE(r.reject("late"));
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].kind, InvokeAnswer::Kind::ok);
  EXPECT_EQ(answers[0].value, Json(5));

  answers.clear();
  {
    Resolver r([&](InvokeAnswer a) { answers.push_back(std::move(a)); });
    Resolver kept = r;
    { Resolver gone = std::move(r); }
    EXPECT_TRUE(answers.empty()) << "a living copy still owes the answer";
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].kind, InvokeAnswer::Kind::dropped);
}

TEST(Grants, AllowOnlyWhatAGrantNamesForTheWindow) {
  const std::vector<Grant> grants = {
      {{"main", "floating"}, {"window.set_size", "event.emit"}},
      {{"main"}, {"window.hide"}},
  };
  struct Case {
    const char* window;
    const char* op;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "window.set_size", true},
      {"floating", "window.set_size", true},
      {"main", "window.hide", true},
      {"floating", "window.hide", false},
      {"selection-card", "window.set_size", false},
      {"main", "window.set_position", false},
      {"MAIN", "window.hide", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(grants_allow(grants, c.window, c.op), c.allowed) << c.window << " " << c.op;
}

TEST(StateRegistry, RegistersEachTypeOnce) {
  struct Counter {
    int value;
  };
  StateRegistry states;
  EXPECT_EQ(states.try_get<Counter>(), nullptr);
  EXPECT_TRUE(states.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(states.manage(std::make_shared<Counter>(Counter{2})));
  const auto kept = states.try_get<Counter>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->value, 1);
}

TEST(ManualTimers, RunDueTimersInDeadlineOrder) {
  ManualTimers timers;
  std::vector<int> ran;
  timers.after(std::chrono::seconds(3), [&] { ran.push_back(3); });
  timers.after(std::chrono::seconds(1), [&] { ran.push_back(1); });
  TimerId cancelled = timers.after(std::chrono::seconds(2), [&] { ran.push_back(2); });
  EXPECT_TRUE(timers.cancel(cancelled));
  timers.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(ran.empty());
  timers.advance(std::chrono::seconds(5));
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_FALSE(timers.cancel(cancelled));
}

TEST(WorkerPool, DropsQueuedJobsWhenItStops) {
  WorkerPool pool(1);
  std::promise<void> started, release;
  auto release_future = release.get_future().share();
  pool.spawn([&] {
    started.set_value();
    release_future.wait();
  });
  started.get_future().wait();
  std::promise<InvokeAnswer> answer;
  Resolver resolver([&](InvokeAnswer a) { answer.set_value(std::move(a)); });
  pool.spawn([resolver] { resolver.resolve(Json(true)); });
  resolver = Resolver();
  // stop() drops the queued job (answering it) before it waits for the running one.
  std::thread stopper([&] { pool.stop(); });
  auto dropped = answer.get_future().get();
  release.set_value();
  stopper.join();
  EXPECT_EQ(dropped.kind, InvokeAnswer::Kind::dropped);
  EXPECT_FALSE(pool.spawn([] {}));
}

}  // namespace
}  // namespace larkwell::platform
