// The backup, restore, data-folder and Markdown commands as the page calls them, through the
// headless host with real stores, the user's dialog answers played by the host.
#include "files/file_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "archive/record_dates.h"
#include "archive/zip_writer.h"
#include "base/base64.h"
#include "base/fs.h"
#include "base/test_support/file_modes.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/headless/in_process.h"
#include "records/backup_json.h"
#include "shell/program.h"
#include "store/backup.h"
#include "test_support/platform_test_env.h"
#include "test_support/storeless_app.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using platform::RecordingDialogs;
using ::testing::StartsWith;

Json file_draft(const std::string& title, Json attachments = Json::array()) {
  return Json{{"customerName", "王总"},
              {"title", title},
              {"note", "带上合同"},
              {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
              {"attachmentPaths", std::move(attachments)}};
}

// One run of the program over a home folder of its own.
struct Program {
  Program() { EXPECT_TRUE(running->build_result().ok()) << running->build_result().message(); }
  std::unique_ptr<platform::InProcessApp> running = std::make_unique<platform::InProcessApp>(
      build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"}));
  platform::HeadlessClient client = running->client();
  RecordingDialogs& dialogs() { return running->app().recorded_dialogs(); }

  Json ok(const std::string& command, const Json& args = Json::object()) {
    auto a = client.invoke(command, args);
    EXPECT_EQ(a.status, 200) << command << ": " << a.text;
    return a.body;
  }
  std::string refused(const std::string& command, const Json& args = Json::object()) {
    auto a = client.invoke(command, args);
    EXPECT_EQ(a.status, 422) << command << ": " << a.text;
    return a.body.is_string() ? a.body.get<std::string>() : a.text;
  }
  template <class Body>
  auto store(Body body) {
    return with_storage(running->app(), body);
  }
  // Every task row as a restore brings it back: dates in the local offset, the attachments by
  // their bytes and original names (their ids are new after a restore).
  std::vector<std::string> rows() {
    auto rows = store([](OpenStorage& s) -> Result<std::vector<std::string>> {
      LARKWELL_TRY(auto records, list_tasks_for_backup(s.connection));
      LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
      LARKWELL_TRY(AttachmentNames names, read_attachment_names_file(root));
      std::vector<std::string> out;
      for (BackupRecord& r : records) {
        LARKWELL_TRY(BackupRecord n, normalize_backup_record_dates(r));
        std::string files;
        for (const auto& id : n.task.attachment_paths) {
          LARKWELL_TRY(std::string bytes, read_attachment_bytes(root, id));
          files += names.at(id).name + "=" + bytes + ";";
        }
        n.task.attachment_paths.clear();
        std::string text;
        serialize_backup_record(n, text);
        out.push_back(text + files);
      }
      std::sort(out.begin(), out.end());
      return out;
    });
    EXPECT_TRUE(rows.ok()) << rows.message();
    return rows.ok() ? *rows : std::vector<std::string>{};
  }
  std::int64_t count(const std::string& sql) {
    auto n = store([&](OpenStorage& s) { return s.connection.query_int64(sql); });
    return n.ok() ? *n : -1;
  }
};

class FileCommandsE2E : public ::testing::Test {
 protected:
  platform::test::TempHome outside;  // where the user keeps exported files
  fs::path exports = outside.root() / "exports";
  void SetUp() override { fs::create_directories(exports); }

  // A store with every kind of task: steps and a reminder, completed, archived, deleted, in a
  // stage of the user's own, with an attachment.
  void fill(Program& p) {
    const std::string file = p.ok("larkwell_import_attachment_file",
                                  {{"name", "报价.xlsx"}, {"data", encode_base64("报价单内容")}});
    Json first = file_draft("带步骤和提醒", Json::array({file}));
    first["reminderAt"] = "2030-01-01T09:00:00+08:00";
    first["steps"] = Json::array({Json{{"id", "s1"}, {"text", "打电话"}, {"completed", false}}});
    p.ok("larkwell_create_task", {{"draft", first}});
    const std::string done = p.ok("larkwell_create_task", {{"draft", file_draft("已完成")}})["id"];
    p.ok("larkwell_set_status", {{"id", done}, {"status", "completed"}});
    const std::string archived =
        p.ok("larkwell_create_task", {{"draft", file_draft("已搁置", Json::array({file}))}})["id"];
    p.ok("larkwell_archive_task", {{"id", archived}});
    const std::string deleted = p.ok("larkwell_create_task", {{"draft", file_draft("已删除")}})["id"];
    p.ok("larkwell_delete_task", {{"id", deleted}});
    Json stages = p.ok("larkwell_get_workflow")["stages"];
    stages.insert(stages.begin() + 2, Json{{"id", "review"}, {"name", "复核"}, {"icon", "flag"}});
    p.ok("larkwell_set_workflow", {{"stages", stages}, {"expectedRevision", 0}});
    const std::string staged = p.ok("larkwell_create_task", {{"draft", file_draft("复核中")}})["id"];
    p.ok("larkwell_move_task_stage", {{"id", staged}, {"stageId", "review"}});
  }
};

TEST_F(FileCommandsE2E, ExportPreviewAndImportIntoAFreshDataFolder) {
  std::vector<std::string> exported_rows;
  Json workflow;
  const fs::path zip = exports / "备份.zip";
  {
    platform::test::TempHome home;
    Program a;
    fill(a);
    a.dialogs().queue_path(zip);
    Json answer = a.ok("larkwell_export_backup");
    EXPECT_EQ(answer["message"], "任务和本机附件已备份到 " + zip.string() +
                                     "，包内附使用说明；不含登录凭据、API Key 和本机设置。");
    EXPECT_EQ(answer["missingAttachmentCount"], 0);
    const auto asked = a.dialogs().asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, RecordingDialogs::Kind::save_file);
    EXPECT_EQ(asked[0].file.title, "导出任务和附件备份");
    ASSERT_EQ(asked[0].file.filters.size(), 1u);
    EXPECT_EQ(asked[0].file.filters[0].name, "Larkwell 备份");
    EXPECT_EQ(asked[0].file.filters[0].extensions, std::vector<std::string>{"zip"});
    EXPECT_FALSE(asked[0].file.start_folder);
    EXPECT_TRUE(std::regex_match(asked[0].file.file_name, std::regex(R"(Larkwell-\d{8}-\d{6}\.zip)")))
        << asked[0].file.file_name;
    exported_rows = a.rows();
    workflow = a.ok("larkwell_get_workflow")["stages"];
    // The same name again is refused, never replaced.
    a.dialogs().queue_path(zip);
    EXPECT_EQ(a.refused("larkwell_export_backup"), "该备份文件已存在，请使用新的文件名");
  }

  platform::test::TempHome home;
  Program b;
  {
    Json own = file_draft("本机原有");
    own["customerName"] = "本机客户";
    own["category"] = "本机分类";
    b.ok("larkwell_create_task", {{"draft", own}});
  }
  b.dialogs().queue_path(zip);
  Json preview = b.ok("larkwell_choose_backup_import");
  EXPECT_EQ(preview["fileName"], "备份.zip");
  EXPECT_EQ(preview["taskCount"], 4);  // the deleted one is not counted
  EXPECT_EQ(preview["attachmentCount"], 1);
  EXPECT_EQ(preview["missingAttachmentCount"], 0);
  EXPECT_EQ(preview["message"],
            "将替换当前任务并恢复包内附件，恢复前自动备份原记录。登录凭据、API Key 和本机设置保持当前值。");
  EXPECT_EQ(b.dialogs().asked().back().file.title, "导入 Larkwell 任务备份");

  auto ball_events = b.client.events("floating");
  ASSERT_TRUE(ball_events->connected());
  Json restored = b.ok("larkwell_import_backup", {{"token", preview["token"]}});
  // The ball is told to read the restored tasks.
  EXPECT_TRUE(ball_events->next_named("larkwell-floating-refresh"));
  const std::string message = restored["message"];
  EXPECT_THAT(message, StartsWith("任务和本机附件已恢复；原记录已备份到 "));
  EXPECT_EQ(restored["missingAttachmentCount"], 0);
  EXPECT_EQ(restored["snapshot"]["customers"][0]["originalName"], "王总");
  // The customers and categories answered are the restored tasks', as the settings read them now:
  // none of the replaced task's stays.
  const Json settings = b.ok("larkwell_settings_load");
  EXPECT_EQ(restored["snapshot"]["customers"], settings["customers"]);
  EXPECT_EQ(restored["snapshot"]["categories"], settings["categories"]);
  EXPECT_EQ(restored["snapshot"].dump().find("本机"), std::string::npos) << restored["snapshot"].dump();
  EXPECT_EQ(b.rows(), exported_rows);
  EXPECT_EQ(b.ok("larkwell_get_workflow")["stages"], workflow);
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM todo_reminders WHERE status='scheduled'"), 1);
  // The copy taken before holds what was there.
  const std::string copy = message.substr(std::string("任务和本机附件已恢复；原记录已备份到 ").size());
  EXPECT_TRUE(fs::exists(copy.substr(0, copy.size() - std::string("。").size())));

  EXPECT_EQ(b.refused("larkwell_import_backup", {{"token", preview["token"]}}),
            "预览已失效，请重新选择文件或目录");
}

TEST_F(FileCommandsE2E, ClosedDialogsAnswerNullAndChangeNothing) {
  platform::test::TempHome home;
  Program p;
  for (const char* command :
       {"larkwell_export_backup", "larkwell_choose_backup_import", "larkwell_export_markdown"}) {
    auto a = p.client.invoke(command);
    EXPECT_EQ(a.status, 200) << command;
    EXPECT_EQ(a.text, "null") << command;
  }
  EXPECT_EQ(p.client.invoke("larkwell_choose_directory", {{"kind", "storage"}}).text, "null");
  const auto asked = p.dialogs().asked();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[2].file.title, "导出 Larkwell Markdown");
  EXPECT_EQ(asked[2].file.filters[0].name, "Markdown 文档");
  EXPECT_TRUE(std::regex_match(asked[2].file.file_name, std::regex(R"(Larkwell-\d{8}-\d{6}\.md)")));
  EXPECT_EQ(asked[3].kind, RecordingDialogs::Kind::pick_folder);
  EXPECT_EQ(asked[3].file.title, "选择新的空文件夹");
  EXPECT_TRUE(fs::is_empty(exports));

  // An answer that is no local file.
  p.dialogs().queue_path("https://example.com/a.zip");
  EXPECT_EQ(p.refused("larkwell_export_backup"), "请选择本机文件位置");
  p.dialogs().queue_path("relative.zip");
  EXPECT_EQ(p.refused("larkwell_choose_backup_import"), "请选择本机备份文件");
  p.dialogs().queue_path("file://server/share");
  EXPECT_EQ(p.refused("larkwell_choose_directory", {{"kind", "storage"}}), "请选择本机文件夹");
  EXPECT_EQ(p.refused("larkwell_choose_directory", {{"kind", "Data"}}), "目录类型无效");
}

TEST_F(FileCommandsE2E, AHostileArchiveIsRefusedAndLeavesTheStoreAlone) {
  const fs::path zip = exports / "hostile.zip";
  {
    auto fd = create_exclusive(zip);
    ASSERT_TRUE(fd.ok());
    auto writer = ZipWriter::start(fd->get());
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->add("../escaped.txt", "x").ok());
    ASSERT_TRUE(writer->finish().ok());
  }
  platform::test::TempHome home;
  Program p;
  p.ok("larkwell_create_task", {{"draft", file_draft("原有")}});
  const auto before = p.rows();
  p.dialogs().queue_path(zip);
  EXPECT_EQ(p.refused("larkwell_choose_backup_import"), "备份包含不安全或重复的文件路径");
  EXPECT_EQ(p.rows(), before);
  EXPECT_FALSE(fs::exists(exports.parent_path() / "escaped.txt"));
  EXPECT_TRUE(fs::is_empty(home.root() / "tmp"));
}

TEST_F(FileCommandsE2E, MovingTheDataFolderAndStartingAgain) {
  platform::test::TempHome home;
  const fs::path old_folder = home.root() / "data/com.ostrel.todo/data";
  const fs::path destination = outside.root() / "新的位置";
  std::vector<std::string> rows;
  {
    Program p;
    fill(p);
    rows = p.rows();
    p.dialogs().queue_path(destination);
    Json preview = p.ok("larkwell_choose_directory", {{"kind", "storage"}});
    EXPECT_EQ(preview["kind"], "storage");
    EXPECT_EQ(preview["source"], "数据：" + fs::canonical(old_folder).string() + "\n附件：" +
                                     fs::canonical(old_folder / "attachments").string());
    EXPECT_EQ(preview["destination"], fs::canonical(destination).string());
    EXPECT_EQ(preview["message"],
              "确认后复制本机数据、附件和自动备份，校验成功后切换；原文件保留。"
              "新位置自动分为数据、附件和自动备份，并附使用说明。");
    EXPECT_EQ(p.refused("larkwell_import_backup", {{"token", preview["token"]}}),
              "备份预览类型无效，请重新选择");

    p.dialogs().queue_path(destination);
    preview = p.ok("larkwell_choose_directory", {{"kind", "storage"}});
    Json moved = p.ok("larkwell_apply_directory", {{"token", preview["token"]}});
    EXPECT_EQ(moved["message"], "保存位置已更换，原目录副本已保留。");
    EXPECT_EQ(moved["missingAttachmentCount"], 0);
    EXPECT_EQ(moved["snapshot"]["storageRoot"], fs::canonical(destination).string());
    EXPECT_EQ(moved["snapshot"]["dataDirectory"], (fs::canonical(destination) / "数据").string());
    EXPECT_EQ(moved["snapshot"]["dataDirectoryIsDefault"], false);
    EXPECT_EQ(p.rows(), rows);
    p.ok("larkwell_create_task", {{"draft", file_draft("搬家以后")}});
    rows = p.rows();
  }
  EXPECT_TRUE(fs::exists(old_folder / "larkwell.sqlite"));  // the old copy stays
  Program again;
  EXPECT_EQ(again.ok("larkwell_settings_load")["storageRoot"], fs::canonical(destination).string());
  EXPECT_EQ(again.rows(), rows);
}

TEST_F(FileCommandsE2E, WhatBackupsRestoresAndAMoveWriteIsTheUsersAlone) {
  // What most sessions have: new files readable by everyone unless the program says otherwise.
  testing::ScopedUmask umask(022);
  platform::test::TempHome home;
  const fs::path zip = exports / "备份.zip";
  const fs::path md = exports / "清单.md";
  const fs::path destination = outside.root() / "尚未存在" / "新的位置";
  Program p;
  fill(p);
  p.dialogs().queue_path(zip);
  p.ok("larkwell_export_backup");
  p.dialogs().queue_path(md);
  p.ok("larkwell_export_markdown");
  p.ok("larkwell_backup_now");
  const auto first_backup = std::chrono::system_clock::now();
  p.dialogs().queue_path(zip);
  p.ok("larkwell_import_backup", {{"token", p.ok("larkwell_choose_backup_import")["token"]}});
  EXPECT_EQ(testing::mode_of(zip), 0600);
  EXPECT_EQ(testing::mode_of(md), 0600);

  const fs::path base = home.root() / "data" / "com.ostrel.todo";
  ASSERT_FALSE(fs::is_empty(base / "data" / "backups"));
  EXPECT_EQ(testing::entries_not_private(base), std::vector<std::string>{});

  // The move makes the folders missing on the way to the one chosen.
  p.dialogs().queue_path(destination);
  p.ok("larkwell_apply_directory",
       {{"token", p.ok("larkwell_choose_directory", {{"kind", "storage"}})["token"]}});
  p.ok("larkwell_create_task", {{"draft", file_draft("搬家以后")}});
  // An automatic backup is named by its second and the move took the first one along: a second
  // backup within that second is refused as taken, so this one waits for the next second.
  std::this_thread::sleep_until(std::chrono::floor<std::chrono::seconds>(first_backup) +
                                std::chrono::seconds(1));
  p.ok("larkwell_backup_now");
  ASSERT_TRUE(fs::exists(destination / "数据" / "larkwell.sqlite-wal"));
  EXPECT_EQ(testing::mode_of(destination.parent_path()), 0700);
  EXPECT_EQ(testing::mode_of(destination), 0700);
  EXPECT_EQ(testing::entries_not_private(destination), std::vector<std::string>{});
}

TEST_F(FileCommandsE2E, APreviewIsForTheLocationsItWasMadeFor) {
  platform::test::TempHome home;
  Program p;
  p.ok("larkwell_create_task", {{"draft", file_draft("任务")}});
  const fs::path zip = exports / "b.zip";
  p.dialogs().queue_path(zip);
  p.ok("larkwell_export_backup");
  p.dialogs().queue_path(zip);
  const Json backup = p.ok("larkwell_choose_backup_import");
  EXPECT_EQ(p.refused("larkwell_apply_directory", {{"token", backup["token"]}}),
            "目录预览类型无效，请重新选择");
  p.dialogs().queue_path(zip);
  const Json again = p.ok("larkwell_choose_backup_import");
  p.dialogs().queue_path(outside.root() / "moved");
  p.ok("larkwell_apply_directory",
       {{"token", p.ok("larkwell_choose_directory", {{"kind", "storage"}})["token"]}});
  EXPECT_EQ(p.refused("larkwell_import_backup", {{"token", again["token"]}}),
            "数据位置已变化，请重新选择并核对预览");
  EXPECT_TRUE(fs::is_empty(outside.root() / "moved/自动备份"));  // no before-import copy either
}

TEST_F(FileCommandsE2E, MarkdownExport) {
  platform::test::TempHome home;
  Program p;
  p.ok("larkwell_create_task", {{"draft", file_draft("写周报")}});
  const fs::path md = exports / "清单.md";
  p.dialogs().queue_path("file://" + md.string());
  Json answer = p.ok("larkwell_export_markdown");
  EXPECT_EQ(answer["message"], "Markdown 任务清单已导出到 " + md.string() + "。");
  const std::string text = read_file(md).value();
  EXPECT_THAT(text, StartsWith("# Larkwell 任务清单\n\n- 导出时间："));
  EXPECT_NE(text.find("### 写周报\n- 来源：王总\n"), std::string::npos) << text;
  p.dialogs().queue_path(md);
  EXPECT_EQ(p.refused("larkwell_export_markdown"), "该 Markdown 文件已存在，请使用新的文件名");
  EXPECT_EQ(read_file(md).value(), text);
}

TEST_F(FileCommandsE2E, AStoreThatDidNotOpenAnswersItsOpeningError) {
  testing::StorelessApp storeless;
  auto client = storeless.client();
  auto& dialogs = storeless.running().app().recorded_dialogs();
  dialogs.queue_path(exports / "x.zip");
  EXPECT_EQ(client.invoke("larkwell_export_backup").body, storeless.opening_error());
  EXPECT_EQ(dialogs.asked().size(), 1u);  // the dialog came first
  EXPECT_EQ(client.invoke("larkwell_choose_backup_import").body, storeless.opening_error());
  EXPECT_EQ(dialogs.asked().size(), 1u);  // no dialog for a store that is not there
  EXPECT_FALSE(fs::exists(exports / "x.zip"));
}

}  // namespace
}  // namespace larkwell
