#include "markdown/export.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/clock.h"
#include "base/fs.h"
#include "base/time.h"
#include "test_support/data_folder.h"
#include "test_support/time_zone.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;

std::string stamp(const char* text) { return text; }

class MarkdownExportTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone{"Asia/Shanghai"};
  test::DataFolder data;
  fs::path out = data.folder().parent_path() / "exports";
  void SetUp() override { fs::create_directories(out); }
};

// Every status, urgent tasks, an archived one of each kind, and notes with every marker that
// needs escaping; compared with the file kept beside this test.
TEST_F(MarkdownExportTest, TheDocumentEqualsTheKeptFile) {
  data.add_task(
      {{"title", stamp("报价 #1 | 含税\\草稿")},
       {"customer_name", stamp("  客户甲  ")},
       {"received_at", stamp("2026-03-01T01:00:00Z")},
       {"due_at", stamp("2026-03-05T10:00:00Z")},
       {"note", stamp("# 标题\r\n> 引用\r\n  - 列表\n1. 第一\n3.5. 不是序号\n路径 C:\\tmp | 管道\n")},
       {"attachment_paths",
        stamp("[\"0a8fad5b-d9cb-469f-a165-70867728950e.png\",\"0b8fad5b-d9cb-469f-a165-70867728950e\"]")},
       {"updated_at", stamp("2026-03-02T00:00:00.000Z")}});
  data.add_task({{"title", stamp("加急的事")},
                 {"customer_name", stamp("   ")},
                 {"urgent_at", stamp("2026-03-03T00:00:00.000Z")},
                 {"received_at", stamp("2026-03-03T08:00:00+08:00")},
                 {"note", stamp("  \n")}});
  data.add_task({{"title", stamp("标题\n换行")},
                 {"received_at", stamp("2026-03-01T09:59:59+08:00")},
                 {"note", stamp("a\r\nb\n")},
                 {"updated_at", stamp("2026-03-04T00:00:00.000Z")}});
  data.add_task({{"title", stamp("进行中的事")},
                 {"status", stamp("in_progress")},
                 {"received_at", stamp("2026-03-01T09:00:00+08:00")},
                 {"due_at", stamp("2026-03-06T09:00:00-05:00")}});
  data.add_task({{"title", stamp("已完成且加急")},
                 {"status", stamp("completed")},
                 {"urgent_at", stamp("2026-03-01T00:00:00.000Z")},
                 {"received_at", stamp("2026-03-01T09:00:00+08:00")},
                 {"completed_at", stamp("2026-03-07T10:30:00+08:00")}});
  data.add_task({{"title", stamp("搁置的加急")},
                 {"urgent_at", stamp("2026-03-01T00:00:00.000Z")},
                 {"received_at", stamp("2026-03-01T09:00:00+08:00")},
                 {"archived_at", stamp("2026-03-08T12:00:00+08:00")}});
  data.add_task({{"title", stamp("搁置的完成")},
                 {"status", stamp("completed")},
                 {"received_at", stamp("2026-03-01T09:00:00+08:00")},
                 {"completed_at", stamp("2026-03-02T09:00:00+08:00")},
                 {"archived_at", stamp("2026-03-09T12:00:00+08:00")}});
  data.add_task({{"title", stamp("已删除")}, {"deleted_at", stamp("2026-03-09T00:00:00.000Z")}});

  ScopedTestClock clock(std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + std::chrono::hours(12) +
                        std::chrono::minutes(34) + std::chrono::seconds(56));
  const fs::path target = out / "清单.md";
  Status written = export_markdown(data.store(), target);
  ASSERT_TRUE(written.ok()) << written.message();
  const char* source = std::getenv("LARKWELL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(test::read_file(target),
            test::read_file(fs::path(source) / "desktop/todo-core/src/markdown/export_test.expected.md"));
  EXPECT_EQ(test::list_names(out), std::set<std::string>{"清单.md"});
}

TEST_F(MarkdownExportTest, Refusals) {
  test::write_file(out / "taken.md", "mine");
  data.add_task({{"title", stamp("坏时间")}, {"due_at", stamp("soon")}});
  const struct {
    const char* what;
    fs::path target;
    std::string message;
  } cases[] = {
      {"an existing file", out / "taken.md", "该 Markdown 文件已存在，请使用新的文件名"},
      {"an existing folder", out, "该 Markdown 文件已存在，请使用新的文件名"},
      {"no such folder", out / "gone/a.md", "导出目录不可用"},
      {"a bare name", "a.md", "导出目录不可用"},
      {"an unreadable time", out / "a.md", "任务中包含无效时间，无法导出 Markdown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(export_markdown(data.store(), c.target).message(), c.message);
    EXPECT_EQ(test::list_names(out), std::set<std::string>{"taken.md"});
  }
  EXPECT_EQ(test::read_file(out / "taken.md"), "mine");
}

TEST_F(MarkdownExportTest, AFileThatAppearsMeanwhileIsNotReplaced) {
  // Another program creates the target just before the move.
  std::uint64_t move = 0;
  {
    ScopedFileFault count;
    ASSERT_TRUE(export_markdown(data.store(), out / "count.md").ok());
    const auto ops = count.operations();
    move = std::find_if(ops.begin(), ops.end(),
                        [](FileOp op) { return op == FileOp::rename || op == FileOp::link; }) -
           ops.begin() + 1;
  }
  ASSERT_TRUE(fs::remove(out / "count.md"));
  ScopedFileFault at(0, 0);
  at.call_at(move, [&] { test::write_file(out / "a.md", "theirs"); });
  EXPECT_EQ(export_markdown(data.store(), out / "a.md").message(),
            "该 Markdown 文件已存在，请使用新的文件名");
  EXPECT_EQ(test::read_file(out / "a.md"), "theirs");
  EXPECT_EQ(test::list_names(out), std::set<std::string>{"a.md"});
}

TEST_F(MarkdownExportTest, AFullDiskLeavesNothing) {
  std::uint64_t steps = 0;
  {
    ScopedFileFault count;
    ASSERT_TRUE(export_markdown(data.store(), out / "count.md").ok());
    steps = count.count();
  }
  ASSERT_TRUE(fs::remove(out / "count.md"));
  for (std::uint64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE(n);
    Status done;
    {
      ScopedFileFault fault(n, ENOSPC);
      done = export_markdown(data.store(), out / "a.md");
    }
    if (done.ok()) {
      ASSERT_TRUE(fs::remove(out / "a.md"));
      continue;
    }
    EXPECT_TRUE(test::list_names(out).empty()) << done.message();
  }
}

}  // namespace
}  // namespace larkwell
