// Writing a run's results into a real store: pulled copies and the service's copies of refused
// pushes against local rows and their bases (taken, kept, merged, kept beside as a conflict copy),
// repeat conflicts settled as a pair or held on both sides, and the cursor rows written last.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>

#include "base/clock.h"
#include "local/database.h"
#include "repeat/child_id.h"
#include "store/sync.h"
#include "store/sync_apply.h"
#include "store/sync_base.h"
#include "store/sync_merge.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

constexpr const char* kParent = "00000000-0000-4000-8000-0000000000c1";

SyncTaskRow row(const std::string& id, const std::string& title, const std::string& updated,
                std::int64_t version) {
  SyncTaskRow r;
  r.id = id;
  r.customer_name = "客户";
  r.title = title;
  r.received_at = "2026-03-01T09:00:00+08:00";
  r.updated_at = updated;
  r.version = version;
  return r;
}

SyncTaskRow repeating(const std::string& title, const std::string& updated, std::int64_t version) {
  SyncTaskRow r = row(kParent, title, updated, version);
  RepeatRule rule;
  rule.anchor = "2026-03-01";
  rule.month_day = 1;
  r.repeat = std::optional<RepeatRule>(rule);
  r.due_at = "2026-03-01T18:00:00+08:00";
  return r;
}

class SyncApply : public ::testing::Test {
 protected:
  void put(const SyncTaskRow& task) {
    with_store([&](sqlite::Connection& db) { ASSERT_TRUE(apply_remote_task(db, task).ok()); });
  }
  // The row as this device last agreed it with the service.
  void put_base(const SyncTaskRow& task) {
    with_store([&](sqlite::Connection& db) { ASSERT_TRUE(write_sync_base(db, task).ok()); });
  }
  std::optional<SyncTaskRow> base_of(const std::string& id) {
    std::optional<SyncTaskRow> out;
    with_store([&](sqlite::Connection& db) { out = read_sync_base(db, id).value(); });
    return out;
  }
  Result<SyncMergeOutcome> settle(ReceivedSync received) {
    std::optional<Result<SyncMergeOutcome>> out;
    with_store([&](sqlite::Connection& db) {
      out.emplace(sync_merge_remote(db, std::move(received), "2026-03-05T00:00:00.000Z", "c42", binding));
    });
    return std::move(*out);
  }
  Result<SyncReport> merge(std::vector<SyncTaskRow> conflicts, std::vector<SyncTaskRow> pulled,
                           std::vector<RepeatConflictGroup> groups = {}) {
    ReceivedSync received;
    received.conflicts = std::move(conflicts);
    received.pulled = std::move(pulled);
    received.groups = std::move(groups);
    Result<SyncMergeOutcome> outcome = settle(std::move(received));
    if (!outcome.ok()) return std::move(outcome).error();
    return std::move(outcome->report);
  }
  // The live rows whose title ends in the conflict copy's mark.
  std::vector<SyncTaskRow> copies() {
    std::vector<SyncTaskRow> out;
    with_store([&](sqlite::Connection& db) {
      std::vector<SyncTaskRow> rows = list_tasks_changed_since(db, std::nullopt).value();
      for (SyncTaskRow& task : rows) {
        if (task.title.ends_with(kConflictCopyMark)) out.push_back(std::move(task));
      }
    });
    return out;
  }
  RepeatConflictGroup group_of(const SyncTaskRow& remote, const SyncTaskRow& pushed) {
    RepeatConflictGroup group;
    group.parent_id = kParent;
    group.tasks.emplace(remote.id, remote);
    group.pushed[pushed.id] = {pushed.updated_at, pushed.version};
    return group;
  }

  template <class Body>
  void with_store(Body&& body) {
    body(store.db());
  }
  std::optional<SyncTaskRow> task(const std::string& id) {
    return read_task_for_sync(store.db(), id).value();
  }
  std::optional<std::string> sync_state(std::string_view key) {
    return read_sync_state(store.db(), key).value();
  }

  test::StoreFixture store;
  const std::string binding = R"(["https://svc.example/","acct-1"])";
};

TEST_F(SyncApply, ReceivedCopiesAgainstTheLocalRowAndItsBase) {
  struct Case {
    const char* name;
    std::optional<SyncTaskRow> base;
    std::optional<SyncTaskRow> local;
    SyncTaskRow remote;
    bool pulled;
    std::string title;  // of the task afterwards
    std::string note;
    std::optional<std::string> copy_title;  // of the conflict copy kept, if any
    bool rewritten;
  };
  auto with = [](SyncTaskRow r, const std::string& note) {
    r.note = note;
    return r;
  };
  const SyncTaskRow base = row("", "原标题", "2026-03-01T00:00:00.000Z", 2);
  auto at = [&](std::string title, std::string updated, std::int64_t version) {
    return row("", std::move(title), std::move(updated), version);
  };
  const Case cases[] = {
      {"no local row: inserted", std::nullopt, std::nullopt, at("新来的", "2026-03-01T00:00:00.000Z", 1),
       true, "新来的", "", std::nullopt, false},
      {"the same revision: only filled in", base, with(base, "本机备注"), with(base, "本机备注"), true,
       "原标题", "本机备注", std::nullopt, false},
      {"only the service changed since the base: taken", base, base,
       at("云端改", "2026-03-02T00:00:00.000Z", 3), true, "云端改", "", std::nullopt, false},
      {"only this device changed since the base: kept, and sent again as the service refused it", base,
       at("本机改", "2026-03-03T00:00:00.000Z", 3), base, false, "本机改", "", std::nullopt, true},
      {"a local change stamped before the service's copy is raised above it", base,
       at("本机改", "2026-02-28T00:00:00.000Z", 3), base, false, "本机改", "", std::nullopt, true},
      {"both changed, different fields: merged", base,
       with(at("原标题", "2026-03-03T00:00:00.000Z", 3), "本机备注"),
       at("云端改", "2026-03-02T00:00:00.000Z", 3), true, "云端改", "本机备注", std::nullopt, true},
      {"both changed one field: the service's in place, this device's beside it", base,
       at("本机改", "2026-03-03T00:00:00.000Z", 3), at("云端改", "2026-03-02T00:00:00.000Z", 3), true,
       "云端改", "", std::string("本机改") + std::string(kConflictCopyMark), true},
      {"no base: whatever differs is kept on both sides", std::nullopt,
       at("本机", "2026-03-03T00:00:00.000Z", 3), at("云端", "2026-03-01T00:00:00.000Z", 2), true, "云端", "",
       std::string("本机") + std::string(kConflictCopyMark), true},
      {"the service's copy of the revision this device pushed, with another device's contents",
       at("本机同刻", "2026-03-02T00:00:00.000Z", 3), at("本机同刻", "2026-03-02T00:00:00.000Z", 3),
       at("云端同刻", "2026-03-02T00:00:00.000Z", 3), true, "云端同刻", "",
       std::string("本机同刻") + std::string(kConflictCopyMark), true},
      {"the same revision with other contents is two changes", base,
       at("本机同刻", "2026-03-02T00:00:00.000Z", 3), at("云端同刻", "2026-03-02T00:00:00.000Z", 3), false,
       "云端同刻", "", std::string("本机同刻") + std::string(kConflictCopyMark), true},
      // The base of an earlier row under the same id (a next instance made again after a restore took
      // the first away, which others had worked on since): the new row was not made on it.
      {"a row made anew below the base's version: not made on it, both kept", with(base, "云端备注"),
       at("本机新", "2026-03-04T00:00:00.000Z", 1), with(base, "云端备注"), true, "原标题", "云端备注",
       std::string("本机新") + std::string(kConflictCopyMark), true},
      {"a row made anew at the base's version: not made on it either", with(base, "云端备注"),
       at("本机新", "2026-03-04T00:00:00.000Z", 2), with(base, "云端备注"), false, "原标题", "云端备注",
       std::string("本机新") + std::string(kConflictCopyMark), true},
  };
  int n = 0;
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "00000000-0000-4000-8000-00000000010" + std::to_string(n++);
    for (std::optional<SyncTaskRow>* task : {&c.base, &c.local}) {
      if (*task) (*task)->id = id;
    }
    c.remote.id = id;
    if (c.local) put(*c.local);
    if (c.base) put_base(*c.base);
    const std::size_t copies_before = copies().size();
    ReceivedSync received;
    (c.pulled ? received.pulled : received.conflicts).push_back(c.remote);
    Result<SyncMergeOutcome> outcome = settle(received);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    const SyncTaskRow after = *task(id);
    EXPECT_EQ(after.title, c.title);
    EXPECT_EQ(after.note, c.note);
    EXPECT_EQ(outcome->rewritten, c.rewritten);
    if (c.rewritten) {
      EXPECT_TRUE(revision_newer(after, c.remote)) << "above the service's copy, so that it takes it";
      if (c.local) {
        EXPECT_TRUE(revision_newer(after, *c.local));
      }
    }
    std::vector<SyncTaskRow> kept = copies();
    ASSERT_EQ(kept.size(), copies_before + (c.copy_title ? 1 : 0));
    if (c.copy_title) {
      const SyncTaskRow& copy = kept.back();
      EXPECT_EQ(copy.title, *c.copy_title);
      EXPECT_NE(copy.id, id);
      EXPECT_FALSE(copy.deleted_at);
      EXPECT_EQ(outcome->report.conflicts, 1u);
    }
    const std::optional<SyncTaskRow> agreed = base_of(id);
    ASSERT_TRUE(agreed);
    if (c.pulled || c.copy_title) {
      EXPECT_TRUE(same_revision(*agreed, c.remote)) << "the service's copy is the base now";
    }
  }
  EXPECT_EQ(sync_state("sync_last_push_at"), "2026-03-05T00:00:00.000Z");
  EXPECT_EQ(sync_state("sync_pull_cursor"), "c42");
  EXPECT_EQ(sync_state("sync_cursor_scope"), R"(["https://svc.example/","acct-1"])");
}

TEST_F(SyncApply, AcceptedPushesBecomeBases) {
  const std::string id = "00000000-0000-4000-8000-000000000201";
  const SyncTaskRow pushed = row(id, "已上传", "2026-03-02T00:00:00.000Z", 2);
  put(pushed);
  ReceivedSync received;
  received.accepted.push_back(pushed);
  ASSERT_TRUE(settle(received).ok());
  EXPECT_EQ(base_of(id), pushed);
}

// A pulled copy that is the row here and its base as they stand (above all this device's own push
// come back) brings nothing: no write, and it is not counted as pulled; a copy that still tells the
// row or its base something goes the whole way.
TEST_F(SyncApply, ACopyOfTheRowAndItsBaseAsTheyStandWritesNothing) {
  std::int64_t floor = 0;
  with_store([&](sqlite::Connection& db) {
    const std::int64_t before = db.total_changes();
    ASSERT_TRUE(settle(ReceivedSync{}).ok());
    floor = db.total_changes() - before;  // the cursor rows
  });
  struct Case {
    const char* name;
    std::function<void(SyncTaskRow& base, SyncTaskRow& remote)> differ;
    std::uint64_t pulled;
  };
  const Case cases[] = {
      {"this device's push come back", [](SyncTaskRow&, SyncTaskRow&) {}, 0},
      {"the same revision with steps the row lacks",
       [](SyncTaskRow&, SyncTaskRow& remote) {
         remote.steps = std::vector<TodoStep>{TodoStep{"s1", "打样", false}};
       },
       1},
      {"a base of an earlier revision",
       [](SyncTaskRow& base, SyncTaskRow&) {
         base.version = 1;
         base.updated_at = "2026-03-01T00:00:00.000Z";
       },
       1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "00000000-0000-4000-8000-00000000030" + std::to_string(n++);
    put(row(id, "已上传", "2026-03-02T00:00:00.000Z", 2));
    SyncTaskRow base = *task(id);
    SyncTaskRow remote = base;
    c.differ(base, remote);
    put_base(base);
    ReceivedSync received;
    received.pulled.push_back(remote);
    std::int64_t written = 0;
    std::optional<Result<SyncMergeOutcome>> outcome;
    with_store([&](sqlite::Connection& db) {
      const std::int64_t before = db.total_changes();
      outcome.emplace(settle(received));
      written = db.total_changes() - before;
    });
    ASSERT_TRUE(outcome->ok()) << outcome->message();
    EXPECT_EQ((*outcome)->report.pulled, c.pulled);
    EXPECT_EQ((*outcome)->report.applied_remote, 0u);
    if (c.pulled == 0) {
      EXPECT_EQ(written, floor) << "nothing but the cursor rows";
    } else {
      EXPECT_GT(written, floor);
    }
    EXPECT_EQ(task(id), remote) << "the row holds the copy, all of it";
    EXPECT_EQ(base_of(id), remote) << "and so does its base";
  }
}

// The service takes a push whole and says nothing of what it replaced: a run elsewhere that pulled
// before this push landed may push over it. What comes after the push is settled from the base the
// push was made on until a later copy is settled over it: seen held, it may still be replaced.
TEST_F(SyncApply, ACopyAfterATakenPushIsSettledFromThePushsBase) {
  struct Case {
    const char* name;
    const char* id;
    std::function<SyncTaskRow(const SyncTaskRow& agreed, const SyncTaskRow& pushed)> next;
    std::string title, note;
    std::uint64_t conflicts;
    std::optional<std::string> copy_title;
    bool push_base_kept;
  };
  auto noted = [](const SyncTaskRow& from, std::int64_t version, const std::string& stamp) {
    SyncTaskRow r = from;
    r.note = "甲备注";
    r.version = version;
    r.updated_at = stamp;
    return r;
  };
  const Case cases[] = {
      {"the push comes back", "00000000-0000-4000-8000-000000000301",
       [](const SyncTaskRow&, const SyncTaskRow& pushed) { return pushed; }, "乙改", "", 0, std::nullopt,
       true},
      {"the same run's pull, from before the push", "00000000-0000-4000-8000-000000000302",
       [](const SyncTaskRow& agreed, const SyncTaskRow&) { return agreed; }, "乙改", "", 0, std::nullopt,
       true},
      {"a copy made on the push", "00000000-0000-4000-8000-000000000303",
       [&](const SyncTaskRow&, const SyncTaskRow& pushed) {
         return noted(pushed, pushed.version + 1, "2026-03-03T00:00:00.000Z");
       },
       "乙改", "甲备注", 0, std::nullopt, false},
      {"a copy that replaced the push, written as often", "00000000-0000-4000-8000-000000000304",
       [&](const SyncTaskRow& agreed, const SyncTaskRow& pushed) {
         return noted(agreed, pushed.version, "2026-03-03T00:00:00.000Z");
       },
       "乙改", "甲备注", 1, std::nullopt, false},
      {"a copy that replaced the push, written more often", "00000000-0000-4000-8000-000000000305",
       [&](const SyncTaskRow& agreed, const SyncTaskRow& pushed) {
         return noted(agreed, pushed.version + 2, "2026-03-03T00:00:00.000Z");
       },
       "乙改", "甲备注", 1, "合同" + std::string(kConflictCopyMark), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncTaskRow agreed = row(c.id, "合同", "2026-03-01T00:00:00.000Z", 2);
    put(agreed);
    put_base(agreed);
    SyncTaskRow pushed = agreed;
    pushed.title = "乙改";
    pushed.version = 3;
    pushed.updated_at = "2026-03-02T00:00:00.000Z";
    put(pushed);
    const std::size_t copies_before = copies().size();
    const SyncTaskRow remote = c.next(agreed, pushed);
    const bool same_run = same_revision(remote, agreed);
    ReceivedSync taken;
    taken.accepted.push_back(pushed);
    if (same_run) taken.pulled.push_back(remote);
    Result<SyncMergeOutcome> outcome = settle(taken);
    if (!same_run) {
      ASSERT_TRUE(outcome.ok()) << outcome.message();
      ReceivedSync received;
      received.pulled.push_back(remote);
      outcome = settle(std::move(received));
    }
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(task(c.id)->title, c.title);
    EXPECT_EQ(task(c.id)->note, c.note);
    EXPECT_EQ(outcome->report.conflicts, c.conflicts);
    std::vector<SyncTaskRow> made = copies();
    ASSERT_EQ(made.size() - copies_before, c.copy_title ? 1u : 0u);
    if (c.copy_title) {
      EXPECT_EQ(made.back().title, *c.copy_title);
    }
    if (c.conflicts > 0) {
      EXPECT_TRUE(outcome->rewritten) << "the merged task goes out again";
      EXPECT_TRUE(revision_newer(*task(c.id), remote));
    }
    with_store([&](sqlite::Connection& db) {
      EXPECT_EQ(read_sync_push_base(db, c.id).value().has_value(), c.push_base_kept);
    });
  }
}

// A taken push, then a restore of a row not made on it (or of a backup without the task) before a
// later copy was settled over it: a copy that replaced the push unseen still gets the push merged back,
// and the restored row goes beside the outcome, as any row whose base nobody knows.
TEST_F(SyncApply, ATakenPushOutlivesARestoreOfAnOlderRow) {
  struct Case {
    const char* name;
    const char* id;
    std::function<void(const std::string& id)> restore;
    bool replaced;  // the copy received replaced the push (else it is the push)
    std::string title, note;
    std::optional<std::string> copy_note;  // the restored row's values beside it
  };
  auto restored_row = [&](SyncTaskRow r) {
    return [this, r](const std::string& id) {
      SyncTaskRow restored = r;
      restored.id = id;
      put(restored);
    };
  };
  SyncTaskRow agreed_row = row("", "合同", "2026-03-01T00:00:00.000Z", 2);
  SyncTaskRow older = agreed_row;
  older.note = "旧备注";
  older.version = 1;
  older.updated_at = "2026-02-28T00:00:00.000Z";
  const std::string mark(kConflictCopyMark);
  const Case cases[] = {
      {"the backup before the push", "00000000-0000-4000-8000-000000000321", restored_row(agreed_row), true,
       "乙改", "甲备注", ""},
      {"an older backup", "00000000-0000-4000-8000-000000000322", restored_row(older), true, "乙改", "甲备注",
       "旧备注"},
      {"a backup without the task", "00000000-0000-4000-8000-000000000323",
       [this](const std::string& id) { store.exec("DELETE FROM todo_tasks WHERE id='" + id + "'"); }, true,
       "乙改", "甲备注", std::nullopt},
      {"the service holds the push", "00000000-0000-4000-8000-000000000324", restored_row(agreed_row), false,
       "乙改", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncTaskRow agreed = agreed_row;
    agreed.id = c.id;
    put(agreed);
    put_base(agreed);
    SyncTaskRow pushed = agreed;
    pushed.title = "乙改";
    pushed.version = 3;
    pushed.updated_at = "2026-03-02T00:00:00.000Z";
    put(pushed);
    ReceivedSync taken;
    taken.accepted.push_back(pushed);
    ASSERT_TRUE(settle(taken).ok());
    with_store([&](sqlite::Connection& db) { ASSERT_TRUE(note_revisions_before_restore(db).ok()); });
    c.restore(c.id);
    with_store([&](sqlite::Connection& db) { ASSERT_TRUE(settle_sync_bases_after_restore(db).ok()); });
    // A base stays for a task the restore left out, for a later restore that brings it back.
    EXPECT_EQ(base_of(c.id).has_value(), !task(c.id)) << "the restored row is not made on the push";

    SyncTaskRow remote = pushed;
    if (c.replaced) {
      // Another device's run pulled before the push landed and pushed after it, over it.
      remote = agreed;
      remote.note = "甲备注";
      remote.version = 3;
      remote.updated_at = "2026-03-03T00:00:00.000Z";
    }
    const std::size_t copies_before = copies().size();
    auto report = merge({}, {remote});
    ASSERT_TRUE(report.ok()) << report.message();
    ASSERT_TRUE(task(c.id));
    EXPECT_EQ(task(c.id)->title, c.title) << "what the service took from this device";
    EXPECT_EQ(task(c.id)->note, c.note);
    std::vector<SyncTaskRow> made = copies();
    ASSERT_EQ(made.size() - copies_before, c.copy_note ? 1u : 0u);
    if (c.copy_note) {
      EXPECT_EQ(made.back().title, "合同" + mark);
      EXPECT_EQ(made.back().note, *c.copy_note);
    }
    EXPECT_EQ(report->conflicts, 1u);
    EXPECT_EQ(base_of(c.id), remote);
    with_store([&](sqlite::Connection& db) {
      // The push come back keeps its base: a run elsewhere may still push over it.
      EXPECT_EQ(read_sync_push_base(db, c.id).value().has_value(), !c.replaced);
      EXPECT_FALSE(read_push_behind_restore(db, c.id).value());
    });
    if (c.replaced) {
      EXPECT_TRUE(revision_newer(*task(c.id), remote)) << "the outcome goes out again";
    }
  }
}

TEST_F(SyncApply, APushAfterOneThePullBroughtBackIsMadeOnIt) {
  const std::string id = "00000000-0000-4000-8000-000000000311";
  const SyncTaskRow agreed = row(id, "合同", "2026-03-01T00:00:00.000Z", 2);
  put(agreed);
  put_base(agreed);
  SyncTaskRow first = agreed;
  first.title = "乙改";
  first.version = 3;
  first.updated_at = "2026-03-02T00:00:00.000Z";
  put(first);
  ReceivedSync one;
  one.accepted.push_back(first);
  ASSERT_TRUE(settle(one).ok());
  SyncTaskRow second = first;
  second.title = "乙再改";
  second.version = 4;
  second.updated_at = "2026-03-03T00:00:00.000Z";
  put(second);
  ReceivedSync two;  // its pull, before its push, brought the first push back
  two.pulled.push_back(first);
  two.accepted.push_back(second);
  ASSERT_TRUE(settle(two).ok());
  with_store([&](sqlite::Connection& db) {
    std::optional<SyncTaskRow> push_base = read_sync_push_base(db, id).value();
    ASSERT_TRUE(push_base);
    EXPECT_EQ(push_base->title, "乙改") << "not the base of the push before";
  });
  // A copy made on the first push and beside the second (its version not above the second's):
  // the second title is merged back, and the first, which the copy holds, is no clash.
  SyncTaskRow beside = first;
  beside.note = "甲备注";
  beside.version = 4;
  beside.updated_at = "2026-03-04T00:00:00.000Z";
  auto report = merge({}, {beside});
  ASSERT_TRUE(report.ok()) << report.message();
  EXPECT_EQ(task(id)->title, "乙再改");
  EXPECT_EQ(task(id)->note, "甲备注");
  EXPECT_TRUE(copies().empty());
  EXPECT_EQ(report->conflicts, 1u);
}

TEST_F(SyncApply, StampsAreOrderedAsTheServiceOrdersThem) {
  // A local row may keep the offset another client wrote, east of UTC here; this program writes
  // UTC. The service orders revisions by their text, which sorts these the other way round from
  // their instants: so does the client, or the two would never agree which is newer.
  test::ScopedTimeZone zone("Asia/Shanghai");
  const std::string later = "00000000-0000-4000-8000-000000000011",
                    tie = "00000000-0000-4000-8000-000000000012",
                    earlier = "00000000-0000-4000-8000-000000000013";
  put(row(later, "本机文本较晚", "2026-03-02T06:00:00.000+08:00", 2));  // 2026-03-01T22:00Z
  put(row(tie, "本机同刻", "2026-03-02T08:00:00.000+08:00", 2));        // 2026-03-02T00:00Z
  put(row(earlier, "本机文本较早", "2026-03-01T23:00:00.000Z", 2));
  put_base(*task(later));
  put_base(*task(earlier));
  auto report = merge({row(tie, "冲突副本", "2026-03-02T00:00:00.000Z", 2)},
                      {row(later, "拉取文本较早", "2026-03-01T23:00:00.000Z", 2),
                       // Made on the base (every write counts the version on), stamped elsewhere.
                       row(earlier, "拉取文本较晚", "2026-03-02T06:00:00.000+08:00", 3)});
  ASSERT_TRUE(report.ok()) << report.message();
  EXPECT_EQ(task(later)->title, "本机文本较晚") << "an older text is an older revision";
  EXPECT_EQ(task(earlier)->title, "拉取文本较晚") << "a later text is a newer revision";
  EXPECT_EQ(task(tie)->title, "冲突副本")
      << "the same instant is the same revision: its other contents are the service's in place";
  EXPECT_EQ(copies().size(), 1u) << "and this device's beside it";
  EXPECT_EQ(report->applied_remote, 1u);
}

TEST_F(SyncApply, RepeatConflicts) {
  const std::string child = derive_repeat_child_id(kParent).value();
  struct Case {
    const char* name;
    SyncTaskRow local;
    SyncTaskRow remote;
    bool complete;
    std::string warning;
    std::string title;  // of the parent afterwards
    bool last_push_kept;
  };
  SyncTaskRow other_rule = repeating("任务", "2026-03-02T00:00:00.000Z", 3);
  other_rule.repeat->value().interval = 2;
  SyncTaskRow later_due = repeating("任务", "2026-03-02T00:00:00.000Z", 3);
  later_due.due_at = "2026-03-01T10:00:00Z";  // the same instant as 18:00+08:00
  const Case cases[] = {
      {"the same parent again", repeating("任务", "2026-03-01T00:00:00.000Z", 2),
       repeating("任务", "2026-03-02T00:00:00.000Z", 3), true, std::string(kRepeatRestoredWarning), "任务",
       true},
      {"a due time written with another offset agrees", repeating("任务", "2026-03-01T00:00:00.000Z", 2),
       later_due, true, std::string(kRepeatRestoredWarning), "任务", true},
      {"a newer local body is kept", repeating("本机标题", "2026-03-03T00:00:00.000Z", 4),
       repeating("云端标题", "2026-03-02T00:00:00.000Z", 3), true, std::string(kRepeatBodyKeptWarning),
       "本机标题", false},
      {"another rule holds both sides", repeating("任务", "2026-03-01T00:00:00.000Z", 2), other_rule, true,
       std::string(kRepeatHeldWarning), "任务", false},
      {"an incomplete group is never settled", repeating("任务", "2026-03-01T00:00:00.000Z", 2),
       repeating("云端", "2026-03-02T00:00:00.000Z", 3), false, std::string(kRepeatHeldWarning), "任务",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_store(
        [&](sqlite::Connection& db) { ASSERT_TRUE(set_sync_state(db, "sync_last_push_at", "old").ok()); });
    put(c.local);
    const SyncTaskRow before = *task(kParent);
    RepeatConflictGroup group = group_of(c.remote, before);
    group.complete = c.complete;
    auto report = merge({}, {c.remote}, {group});
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_EQ(report->repeat_warning, c.warning);
    EXPECT_EQ(report->conflicts, 1u);
    const SyncTaskRow after = *task(kParent);
    EXPECT_EQ(after.title, c.title);
    if (c.warning == kRepeatHeldWarning) {
      EXPECT_EQ(after, before) << "nothing of a held group is written";
      EXPECT_EQ(report->pulled, 0u) << "its pulled copy is left out too";
    }
    if (c.warning == kRepeatBodyKeptWarning) {
      EXPECT_EQ(after.version, 5) << "one above the larger version";
      EXPECT_GT(after.updated_at, "2026-03-03T00:00:00.000Z");
    }
    EXPECT_EQ(sync_state("sync_last_push_at").has_value(), c.last_push_kept);
    EXPECT_EQ(sync_state("sync_pull_cursor"), "c42") << "the cursor is written either way";
    EXPECT_FALSE(task(child)) << "no next instance came with the group";
  }
}

TEST_F(SyncApply, ANextInstanceMadeHereLinksInARevisionAfterTheReceivedOne) {
  // A completed repeating task received without its next instance (a merge of a rule set here with
  // a completion from elsewhere), stamped by a clock an hour ahead of this one.
  const std::string ahead = format_utc_timestamp(to_time_point(wall_now()) + std::chrono::hours(1));
  SyncTaskRow done = repeating("巡检", ahead, 3);
  done.status = TodoStatus::completed;
  done.completed_at = ahead;
  auto report = merge({}, {done});
  ASSERT_TRUE(report.ok()) << report.message();
  const SyncTaskRow after = *task(kParent);
  ASSERT_TRUE(after.repeat_completion) << "the next instance is made here";
  EXPECT_TRUE(task(after.repeat_completion->child_id));
  EXPECT_TRUE(revision_newer(after, done)) << after.updated_at << " v" << after.version
                                           << ": the service refuses a revision older than the one it holds";
}

TEST_F(SyncApply, AVersionThatCannotGrowFailsTheStep) {
  put(repeating("本机标题", "2026-03-03T00:00:00.000Z", std::numeric_limits<std::int64_t>::max()));
  const SyncTaskRow before = *task(kParent);
  auto report = merge({}, {}, {group_of(repeating("云端标题", "2026-03-02T00:00:00.000Z", 3), before)});
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.message(), "重复任务版本过大，请保留资料后检查");
  EXPECT_FALSE(sync_state("sync_pull_cursor")) << "the cursor rows stay as they were";
}

// A run killed while it settles what it pulled leaves every page of it whole or untouched: each row
// with its base, no base without its row, the cursor rows as they were, so that the next run pulls
// the untouched pages again and settles them.
TEST_F(SyncApply, ARunCutShortLeavesEachPageWholeOrUntouched) {
  std::vector<SyncTaskRow> pulled;
  for (int i = 0; i < 1'200; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", 500'000 + i);
    pulled.push_back(row(id, "第" + std::to_string(i) + "项", "2026-03-02T00:00:00.000Z", 1));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result<sqlite::Connection> db = open_store_at(store.path());
    if (!db.ok()) ::_exit(2);
    // The process ends on the spot as the second commit begins.
    static int commits = 0;
    sqlite3_commit_hook(
        db->raw(), [](void*) -> int { return ++commits == 2 ? (::_exit(86), 0) : 0; }, nullptr);
    ReceivedSync received;
    received.pulled = pulled;
    Result<SyncMergeOutcome> done =
        sync_merge_remote(*db, std::move(received), "2026-03-05T00:00:00.000Z", "c42", binding);
    ::_exit(done.ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 86) << "the run was cut short";

  // The settled copies are the first ones, in order, up to where the cut came.
  std::size_t settled = 0;
  while (settled < pulled.size() && task(pulled[settled].id)) ++settled;
  EXPECT_GT(settled, 0u) << "the first commit kept what it settled";
  EXPECT_LT(settled, pulled.size());
  for (std::size_t i = 0; i < pulled.size(); ++i) {
    SCOPED_TRACE(pulled[i].id);
    const std::optional<SyncTaskRow> here = task(pulled[i].id);
    const std::optional<SyncTaskRow> base = base_of(pulled[i].id);
    if (i < settled) {
      EXPECT_EQ(here, pulled[i]);
      EXPECT_EQ(base, pulled[i]) << "a row goes with its base";
    } else {
      EXPECT_FALSE(here) << "nothing after the cut";
      EXPECT_FALSE(base) << "no base without its row";
    }
  }
  EXPECT_FALSE(sync_state("sync_pull_cursor")) << "the cursor waits for a run that settles all";
  EXPECT_FALSE(sync_state("sync_last_push_at"));

  ReceivedSync again;
  again.pulled = pulled;
  Result<SyncMergeOutcome> done = settle(std::move(again));
  ASSERT_TRUE(done.ok()) << done.message();
  for (const SyncTaskRow& copy : pulled) {
    ASSERT_EQ(task(copy.id), copy);
    ASSERT_EQ(base_of(copy.id), copy);
  }
  EXPECT_EQ(sync_state("sync_pull_cursor"), "c42");
}

}  // namespace
}  // namespace larkwell
