// Two real programs of one account sync at the same moment after each changed the same task. The
// service's push answer says only accepted or refused: it takes a record whose revision is not
// older than its own, whole, and does not say what it replaced. So a run that pulled before the
// other device's push landed and pushes after it replaces that push on the service, and only the
// device that lost it can tell, on its next pull: every write counts a task's version on, so a copy
// newer than its own pushed record but not above its version was made beside it, and is merged.
//
// The one ordering no client of this protocol can tell apart: the later push comes from a device
// that wrote the task more often since the revision both started from (its version is above the
// other's). Its copy then looks made on the other's push, is taken, and the other's change is gone
// without a copy. These tests pin the orderings that are handled; LARKWELL_SYNC_RACE_PAIRS=<n>
// measures how often n real simultaneous pairs of runs hit the window, the unhandled one included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <optional>
#include <thread>

#include "store/sync_merge.h"
#include "test_support/sync_program.h"

namespace larkwell {
namespace {

using test::Json;
using test::SyncProgram;
using test::SyncService;

constexpr const char* kRaceAccount = "acct-race";

struct RaceWrites {
  int a = 1;  // notes written on a, the later device to write
  int b = 1;  // titles written on b
};

struct RacePair {
  SyncService service;
  SyncProgram a{service, "a"};
  SyncProgram b{service, "b"};
  int round = 0;
  RacePair() {
    a.sign_in(kRaceAccount);
    b.sign_in(kRaceAccount);
  }

  // A task both devices hold, then written on b and, later, on a.
  std::string both_write(RaceWrites writes) {
    ++round;
    const std::string id = a.create("投标书-" + std::to_string(round))["id"];
    a.synced();
    b.synced();
    for (int i = 1; i <= writes.b; ++i) b.edit(id, {{"title", title(i)}});
    for (int i = 1; i <= writes.a; ++i) a.edit(id, {{"note", note(i)}});
    return id;
  }
  std::string title(int i) const { return "乙改-" + std::to_string(round) + "-" + std::to_string(i); }
  std::string note(int i) const { return "甲备注-" + std::to_string(round) + "-" + std::to_string(i); }

  // Whether the service's copy holds both last writes.
  bool service_holds_both(const std::string& id, RaceWrites writes) {
    std::optional<Json> held = service.fake().sync().task(kRaceAccount, id);
    return held && (*held)["title"] == title(writes.b) && (*held)["note"] == note(writes.a);
  }

  // Two rounds on both devices, then whether each still holds both last writes (in the task or in
  // a conflict copy).
  bool both_kept(RaceWrites writes) {
    for (int i = 0; i < 2; ++i) {
      b.synced();
      a.synced();
    }
    for (SyncProgram* device : {&a, &b}) {
      bool titled = false, noted = false;
      for (const SyncTaskRow& row : device->rows()) {
        titled = titled || row.title.starts_with(title(writes.b));
        noted = noted || row.note == note(writes.a);
      }
      if (!titled || !noted) return false;
    }
    return true;
  }
};

// a's pull is answered, then b's whole run, then a's push: a's copy replaces b's on the service.
void a_pushes_over_b(RacePair& pair) {
  testing::FakeSyncDesk& desk = pair.service.fake().sync();
  desk.hold_next_push();
  std::optional<platform::HttpAnswer> first;
  std::thread run([&] {
    first = pair.a.sync();
    desk.release_held_push();
  });
  const bool held = desk.wait_for_held_push(std::chrono::seconds(120));
  if (held) pair.b.synced();
  desk.release_held_push();
  run.join();
  ASSERT_TRUE(held) << "a's push never came";
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->text;
}

TEST(SyncRace, APushOverAnotherDevicesUnseenPushIsMergedBack) {
  RacePair pair;
  for (RaceWrites writes : {RaceWrites{1, 1}, RaceWrites{1, 2}, RaceWrites{1, 3}}) {
    SCOPED_TRACE("a wrote " + std::to_string(writes.a) + ", b " + std::to_string(writes.b));
    const std::string id = pair.both_write(writes);
    a_pushes_over_b(pair);
    EXPECT_FALSE(pair.service_holds_both(id, writes)) << "the ordering was not the one meant";
    EXPECT_TRUE(pair.both_kept(writes)) << "a change is lost";
  }
}

TEST(SyncRace, SimultaneousRunsOfOneWriteEachKeepBoth) {
  const char* asked = std::getenv("LARKWELL_SYNC_RACE_PAIRS");
  const int pairs = asked && *asked ? std::atoi(asked) : 3;
  RacePair pair;
  // The unhandled ordering is measured only when asked for: it loses a change whenever the window
  // is hit.
  std::vector<RaceWrites> cases{{1, 1}, {1, 2}};
  if (asked && *asked) cases.push_back({2, 1});
  for (RaceWrites writes : cases) {
    int replaced = 0, lost = 0;
    for (int i = 0; i < pairs; ++i) {
      const std::string id = pair.both_write(writes);
      std::latch start(2);
      std::optional<platform::HttpAnswer> on_a, on_b;
      std::thread a_run([&] {
        start.arrive_and_wait();
        on_a = pair.a.sync();
      });
      std::thread b_run([&] {
        start.arrive_and_wait();
        on_b = pair.b.sync();
      });
      a_run.join();
      b_run.join();
      ASSERT_TRUE(on_a && on_b);
      EXPECT_EQ(on_a->status, 200) << on_a->text;
      EXPECT_EQ(on_b->status, 200) << on_b->text;
      // One push replaced the other without seeing it: the window was hit.
      if (!pair.service_holds_both(id, writes)) ++replaced;
      if (!pair.both_kept(writes)) ++lost;
    }
    std::printf("a wrote %d, b %d: %d of %d simultaneous pairs replaced a push unseen, %d lost a change\n",
                writes.a, writes.b, replaced, pairs, lost);
    if (writes.a <= writes.b) {
      EXPECT_EQ(lost, 0) << "a wrote " << writes.a << ", b " << writes.b;
    }
  }
}

}  // namespace
}  // namespace larkwell
