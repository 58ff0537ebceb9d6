// Two real programs of one account sync at the same moment after each changed the same task. The
// service's push answer says only accepted or refused: it takes a record whose revision is not
// older than its own, whole, and does not say what it replaced. So a run that pulled before the
// other device's push landed and pushes after it replaces that push on the service, and only the
// device that lost it can tell, on its next pull: it keeps the base its taken push was made on
// until a later copy is settled over the push (seen held, it may still be replaced), and a copy
// that does not hold what the push changed is merged from there, with `conflicts` counted, also
// after that device restored older backups. These tests pin the orderings, both devices pushing
// first, a push seen held before it was replaced, restores of older backups on the device whose
// push was replaced, and a copy made on the push after it was seen; LARKWELL_SYNC_RACE_PAIRS=<n>
// measures how often n real simultaneous pairs of runs replace a push and lose a change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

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

  // A task both devices hold, then written on b and, later, on a (or on a first, then on b).
  std::string both_write(RaceWrites writes, bool a_last = true) {
    ++round;
    const std::string id = a.create("投标书-" + std::to_string(round))["id"];
    a.synced();
    b.synced();
    auto on_b = [&] {
      for (int i = 1; i <= writes.b; ++i) b.edit(id, {{"title", title(i)}});
    };
    if (a_last) on_b();
    for (int i = 1; i <= writes.a; ++i) a.edit(id, {{"note", note(i)}});
    if (!a_last) on_b();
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
  // a conflict copy); `conflicts` adds up what the runs reported.
  std::int64_t conflicts = 0;
  bool both_kept(RaceWrites writes) {
    conflicts = 0;
    for (int i = 0; i < 2; ++i) {
      for (SyncProgram* device : {&b, &a}) conflicts += device->synced().value("conflicts", std::int64_t{0});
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

// `later`'s pull is answered, then `earlier`'s whole run (`runs` of them: the later ones pull its
// push back), then `later`'s push: `later`'s copy replaces `earlier`'s on the service.
void pushes_over(RacePair& pair, SyncProgram& later, SyncProgram& earlier, int runs = 1) {
  testing::FakeSyncDesk& desk = pair.service.fake().sync();
  desk.hold_next_push();
  std::optional<platform::HttpAnswer> first;
  std::thread run([&] {
    first = later.sync();
    desk.release_held_push();
  });
  const bool held = desk.wait_for_held_push(std::chrono::seconds(120));
  for (int i = 0; held && i < runs; ++i) earlier.synced();
  desk.release_held_push();
  run.join();
  ASSERT_TRUE(held) << "the later push never came";
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->text;
}

TEST(SyncRace, APushOverAnotherDevicesUnseenPushIsMergedBack) {
  RacePair pair;
  // The device that pushes later wrote last, so that the service takes its copy; either device
  // may have written the task more often (its version is above the other's).
  for (bool a_later : {true, false}) {
    for (RaceWrites writes :
         {RaceWrites{1, 1}, RaceWrites{1, 2}, RaceWrites{1, 3}, RaceWrites{2, 1}, RaceWrites{3, 1}}) {
      SCOPED_TRACE(std::string(a_later ? "a" : "b") + " pushed later; a wrote " + std::to_string(writes.a) +
                   ", b " + std::to_string(writes.b));
      const std::string id = pair.both_write(writes, a_later);
      if (a_later)
        pushes_over(pair, pair.a, pair.b);
      else
        pushes_over(pair, pair.b, pair.a);
      EXPECT_FALSE(pair.service_holds_both(id, writes)) << "the ordering was not the one meant";
      EXPECT_TRUE(pair.both_kept(writes)) << "a change is lost";
      EXPECT_GE(pair.conflicts, 1) << "the replaced push is told";
      EXPECT_TRUE(pair.service_holds_both(id, writes)) << "the service holds both in the end";
    }
  }
}

// b's next run pulls its push back from the service before a's push, planned before b's, lands
// over it: having seen it held proves nothing about a run that pulled earlier.
TEST(SyncRace, APushSeenHeldAndThenReplacedIsMergedBack) {
  RacePair pair;
  // a writing more often makes its copy look made on b's push.
  for (RaceWrites writes : {RaceWrites{1, 1}, RaceWrites{3, 1}}) {
    SCOPED_TRACE("a wrote " + std::to_string(writes.a) + ", b " + std::to_string(writes.b));
    const std::string id = pair.both_write(writes);
    pushes_over(pair, pair.a, pair.b, 2);
    EXPECT_FALSE(pair.service_holds_both(id, writes)) << "the ordering was not the one meant";
    EXPECT_TRUE(pair.both_kept(writes)) << "a change is lost";
    EXPECT_GE(pair.conflicts, 1) << "the replaced push is told";
    EXPECT_TRUE(pair.service_holds_both(id, writes)) << "the service holds both in the end";
  }
}

// b's push reached a before a wrote: a's push is made on it and replaces nothing.
TEST(SyncRace, ACopyMadeOnASeenPushMakesNoConflict) {
  RacePair pair;
  for (RaceWrites writes : {RaceWrites{1, 1}, RaceWrites{3, 1}, RaceWrites{1, 3}}) {
    SCOPED_TRACE("a wrote " + std::to_string(writes.a) + ", b " + std::to_string(writes.b));
    ++pair.round;
    const std::string id = pair.a.create("投标书-" + std::to_string(pair.round))["id"];
    pair.a.synced();
    pair.b.synced();
    for (int i = 1; i <= writes.b; ++i) pair.b.edit(id, {{"title", pair.title(i)}});
    EXPECT_EQ(pair.b.synced()["conflicts"], 0);
    EXPECT_EQ(pair.a.synced()["conflicts"], 0);
    for (int i = 1; i <= writes.a; ++i) pair.a.edit(id, {{"note", pair.note(i)}});
    // Pushed before b pulls again: b still keeps the base its push was made on.
    EXPECT_EQ(pair.a.synced()["conflicts"], 0);
    EXPECT_TRUE(pair.both_kept(writes));
    EXPECT_EQ(pair.conflicts, 0);
    EXPECT_TRUE(pair.service_holds_both(id, writes));
    for (SyncProgram* device : {&pair.a, &pair.b}) {
      for (const SyncTaskRow& row : device->rows())
        EXPECT_FALSE(row.title.ends_with(kConflictCopyMark)) << "no copy: " << row.title;
    }
  }
}

// b's push is replaced unseen by a's, and b restores backups older than its push before it syncs
// again: what the service took from b stays true through the restores, and comes back with a's
// change, the restored rows beside it.
TEST(SyncRace, APushReplacedUnseenOutlivesRestoresOfOlderBackups) {
  struct Case {
    const char* name;
    std::vector<std::string> restores;  // b's backups, in the order restored
  };
  const Case cases[] = {
      {"the backup from before the change", {"made"}},
      {"the backup after the push, then the one before", {"pushed", "made"}},
      {"a backup without the task", {"no-task"}},
  };
  const RaceWrites writes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RacePair pair;
    auto zip = [&](const std::string& name) { return pair.service.root() / (name + ".zip"); };
    pair.b.export_backup(zip("no-task"));
    ++pair.round;
    const std::string id = pair.a.create("投标书")["id"];
    pair.a.synced();
    pair.b.synced();
    pair.b.export_backup(zip("made"));
    pair.b.edit(id, {{"title", pair.title(1)}});
    pair.a.edit(id, {{"note", pair.note(1)}});
    pushes_over(pair, pair.a, pair.b);
    pair.b.export_backup(zip("pushed"));
    EXPECT_FALSE(pair.service_holds_both(id, writes)) << "the ordering was not the one meant";
    for (const std::string& name : c.restores) pair.b.restore_backup(zip(name));
    EXPECT_TRUE(pair.both_kept(writes)) << "a change is lost";
    EXPECT_GE(pair.conflicts, 1) << "the replaced push is told";
    EXPECT_TRUE(pair.service_holds_both(id, writes)) << "the service holds both in the end";
  }
}

TEST(SyncRace, SimultaneousRunsOfOneWriteEachKeepBoth) {
  const char* asked = std::getenv("LARKWELL_SYNC_RACE_PAIRS");
  const int pairs = asked && *asked ? std::atoi(asked) : 3;
  RacePair pair;
  for (RaceWrites writes : {RaceWrites{1, 1}, RaceWrites{1, 2}, RaceWrites{2, 1}}) {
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
    EXPECT_EQ(lost, 0) << "a wrote " << writes.a << ", b " << writes.b;
  }
}

}  // namespace
}  // namespace larkwell
