#include "store/notes.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/test_support/repeat_text.h"
#include "test_support/store_cases.h"
#include "test_support/store_fixture.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

using namespace std::chrono;
using test::StoreFixture;

// The night the clocks in New York go back.
using test::kFallBackNight;
using test::wall_at;

using testing::repeat;

class AppendNote : public ::testing::TestWithParam<const char*> {
 protected:
  test::ScopedTimeZone zone_{GetParam()};
  ScopedTestClock clock_{wall_at(kFallBackNight)};
};

INSTANTIATE_TEST_SUITE_P(Zones, AppendNote, ::testing::ValuesIn(test::kTestTimeZones));

TEST_P(AppendNote, JoinsWithTwoLineFeedsUnlessTheNoteIsEmpty) {
  StoreFixture store;
  store.insert_task("empty", {{"note", std::string("")}});
  store.insert_task("blank", {{"note", std::string(" ")}});
  store.insert_task("full", {{"note", std::string("第一段\n")},
                             {"archived_at", std::string(test::kFixtureStamp)},
                             {"status", std::string("completed")}});

  auto empty = append_task_note(store.db(), "empty", "\u3000 新内容 \n");
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_EQ(empty->note, "新内容");
  EXPECT_EQ(empty->updated_at, kFallBackNight);
  EXPECT_EQ(store.version_of("empty"), 2);

  // The stored note is not trimmed first.
  auto blank = append_task_note(store.db(), "blank", "补充");
  ASSERT_TRUE(blank.ok()) << blank.message();
  EXPECT_EQ(blank->note, " \n\n补充");

  auto full = append_task_note(store.db(), "full", "第二段");
  ASSERT_TRUE(full.ok()) << full.message();
  EXPECT_EQ(full->note, "第一段\n\n\n第二段");

  EXPECT_EQ(append_task_note(store.db(), "missing", "x").message(), "这条待办不存在或已删除");
}

TEST_P(AppendNote, PieceAndNoteLimitsCountCharacters) {
  StoreFixture store;
  store.insert_task("t");
  // Three bytes each: the limits are in characters, not bytes.
  const std::string piece = repeat("字", kMaxAppendedNoteCharacters);
  for (const std::string& bad : {std::string(" \t\u3000"), piece + "字"}) {
    EXPECT_EQ(append_task_note(store.db(), "t", bad).message(), "补充内容为空或超过长度限制");
  }
  EXPECT_EQ(store.version_of("t"), 1);
  ASSERT_TRUE(append_task_note(store.db(), "t", " " + piece + " ").ok());
  EXPECT_EQ(store.task_column("t", "note"), piece);

  // 16,384 + 3 × (2 + 16,382) = 65,536 characters exactly.
  const std::string shorter = repeat("字", kMaxAppendedNoteCharacters - 2);
  for (int i = 0; i < 3; ++i) {
    auto appended = append_task_note(store.db(), "t", shorter);
    ASSERT_TRUE(appended.ok()) << i << ": " << appended.message();
  }
  const auto full = store.task_column("t", "note");
  EXPECT_EQ(store.version_of("t"), 5);
  EXPECT_EQ(append_task_note(store.db(), "t", "a").message(), "已有备注过长，请先整理后再追加");
  EXPECT_EQ(store.task_column("t", "note"), full);
  EXPECT_EQ(store.version_of("t"), 5);
  EXPECT_FALSE(store.db().in_transaction());
}

}  // namespace
}  // namespace larkwell
