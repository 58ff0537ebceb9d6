// Sync never loses a person's work: two or three real programs (data folders of their own) signed
// in to one account of the fake official service, one row per way work used to go missing where
// the sync steps meet: changes on two devices, a restore, a note too long for a page, a service
// task no backup would take, a protocol family taken late, a token the service refuses; a run
// after a push, which takes in what changed elsewhere and nothing of its own push; and a first run
// stopped at the page cap, after which only this device's own work goes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "base/time.h"
#include "base/uuid.h"
#include "repeat/child_id.h"
#include "store/sync_merge.h"
#include "test_support/sync_program.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::service_task;
using test::SyncProgram;
using test::SyncService;

constexpr const char* kTableAccount = "acct-table";

std::string text_of(std::size_t characters, const std::string& unit = "备") {
  std::string out;
  out.reserve(characters * unit.size());
  for (std::size_t i = 0; i < characters; ++i) out += unit;
  return out;
}

struct Devices {
  SyncService service;
  SyncProgram a{service, "a"};
  SyncProgram b{service, "b"};
  Devices() {
    a.sign_in(kTableAccount);
    b.sign_in(kTableAccount);
  }
  // A task made on a while the service does not take one family and synced to b; then the service
  // takes it, and both devices sync twice.
  std::string made_before_the_family(testing::FakeSyncDesk::Families before,
                                     const std::function<std::string()>& make) {
    service.fake().sync().set_families(before);
    const std::string id = make();
    a.synced();
    b.synced();
    service.fake().sync().set_families({1, 1, 1});
    for (int round = 0; round < 2; ++round) {
      b.synced();
      a.synced();
    }
    return id;
  }
  // The service's copy of a task.
  std::optional<Json> remote(const std::string& id) { return service.fake().sync().task(kTableAccount, id); }
  // Both devices hold the same row, as the service does.
  void expect_agreed(const std::string& id) {
    std::optional<SyncTaskRow> on_a = a.row(id), on_b = b.row(id);
    ASSERT_TRUE(on_a && on_b) << id;
    EXPECT_EQ(*on_a, *on_b) << "the two devices differ on " << id;
    std::optional<Json> held = remote(id);
    ASSERT_TRUE(held) << "the service lacks " << id;
    EXPECT_EQ((*held)["version"], on_a->version);
    EXPECT_EQ((*held)["updatedAt"], on_a->updated_at);
  }
};

// Whether any row of the device passes `test` (conflict copies included).
bool holds(const SyncProgram& device, const std::function<bool(const SyncTaskRow&)>& test) {
  const std::vector<SyncTaskRow> rows = device.rows();
  return std::any_of(rows.begin(), rows.end(), test);
}

Json one_step(const char* text) {
  return Json::array({Json{{"id", text}, {"text", text}, {"completed", false}}});
}

std::string steps_of(const SyncTaskRow& row) {
  std::string out;
  if (row.steps) {
    for (const TodoStep& step : *row.steps) out += step.text;
  }
  return out;
}

// Releases a held push however the test ends, so that the service's thread never waits on.
struct PushHold {
  testing::FakeSyncDesk& desk;
  explicit PushHold(testing::FakeSyncDesk& d) : desk(d) { desk.hold_next_push(); }
  ~PushHold() { desk.release_held_push(); }
};

struct Row {
  const char* name;
  std::function<void(Devices&)> run;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class SyncTable : public ::testing::TestWithParam<Row> {};

TEST_P(SyncTable, NothingIsLost) {
  Devices devices;
  GetParam().run(devices);
}

const Row kRows[] = {
    {"a completion on one device and a later note on the other are both kept",
     [](Devices& d) {
       const std::string id = d.a.create("核对合同")["id"];
       d.a.synced();
       d.b.synced();
       d.a.set_status(id, "completed");
       d.a.synced();
       d.b.edit(id, {{"note", "客户要求加急"}});
       d.b.synced();
       d.a.synced();
       std::optional<SyncTaskRow> task = d.a.row(id);
       ASSERT_TRUE(task);
       EXPECT_EQ(task->status, TodoStatus::completed) << "the completion stays";
       EXPECT_EQ(task->note, "客户要求加急") << "the note stays";
       d.expect_agreed(id);
     }},
    {"a note on one device and a later title on the other are both kept",
     [](Devices& d) {
       const std::string id = d.a.create("报价单")["id"];
       d.a.synced();
       d.b.synced();
       d.a.edit(id, {{"note", "按新价目表"}});
       d.a.synced();
       d.b.edit(id, {{"title", "报价单（第二版）"}});
       d.b.synced();
       d.a.synced();
       std::optional<SyncTaskRow> task = d.b.row(id);
       ASSERT_TRUE(task);
       EXPECT_EQ(task->note, "按新价目表");
       EXPECT_EQ(task->title, "报价单（第二版）");
       d.expect_agreed(id);
     }},
    {"a completed repeating task keeps its completion and its next instance under a note from the other "
     "device",
     [](Devices& d) {
       const std::string id = d.a.create("每日巡检", test::daily_repeat(1, 2))["id"];
       d.a.synced();
       d.b.synced();
       d.a.set_status(id, "completed");
       const std::string next = derive_repeat_child_id(id).value();
       ASSERT_TRUE(d.a.row(next));
       d.a.synced();
       d.b.edit(id, {{"note", "机房二楼也要看"}});
       d.b.synced();
       d.a.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         std::optional<SyncTaskRow> parent = device->row(id), child = device->row(next);
         ASSERT_TRUE(parent && child);
         EXPECT_EQ(parent->status, TodoStatus::completed);
         EXPECT_EQ(parent->note, "机房二楼也要看");
         EXPECT_FALSE(child->deleted_at) << "the next instance stays";
       }
       d.expect_agreed(id);
       d.expect_agreed(next);
     }},
    {"a restored backup takes the newer copies back and a later edit keeps the newer note",
     [](Devices& d) {
       const std::string id = d.a.create("年度盘点")["id"];
       d.a.synced();
       d.b.synced();
       const fs::path zip = d.service.root() / "a-backup.zip";
       d.a.export_backup(zip);
       d.a.edit(id, {{"note", "盘点改到周五"}});
       const std::string added = d.a.create("盘点后复核")["id"];
       d.a.synced();
       d.b.synced();
       d.a.restore_backup(zip);
       d.a.synced();
       ASSERT_TRUE(d.a.row(added)) << "the task made after the backup comes back";
       EXPECT_EQ(d.a.row(id)->note, "盘点改到周五") << "the newer note comes back";
       d.a.edit(id, {{"title", "年度盘点（仓库）"}});
       d.a.synced();
       d.b.synced();
       std::optional<SyncTaskRow> on_b = d.b.row(id);
       ASSERT_TRUE(on_b);
       EXPECT_EQ(on_b->note, "盘点改到周五") << "the edit of the restored task keeps the newer note";
       EXPECT_EQ(on_b->title, "年度盘点（仓库）");
       d.expect_agreed(id);
     }},
    {"restores one after another leave no older copy over a note made on another device",
     [](Devices& d) {
       const fs::path empty = d.service.root() / "a-empty.zip";
       const fs::path older = d.service.root() / "a-older.zip";
       const fs::path newer = d.service.root() / "a-newer.zip";
       d.a.export_backup(empty);
       const std::string id = d.a.create("季度对账")["id"];
       d.a.synced();
       d.a.export_backup(older);
       d.b.synced();
       d.b.edit(id, {{"note", "发票已寄出"}});
       d.b.synced();
       d.a.synced();
       d.a.export_backup(newer);
       // The task comes back once with no record of the service behind it, then older again.
       for (const fs::path* zip : {&empty, &newer, &older}) d.a.restore_backup(*zip);
       d.a.synced();
       d.b.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_EQ(row->note, "发票已寄出") << device->name();
       }
       d.expect_agreed(id);
     }},
    {"steps a restore brings back reach the other device past a newer copy without them",
     [](Devices& d) {
       const fs::path before = d.service.root() / "a-before.zip";
       const fs::path with_steps = d.service.root() / "a-steps.zip";
       const std::string id = d.a.create("样品寄送")["id"];
       d.a.synced();
       d.a.export_backup(before);
       d.a.ok("larkwell_set_steps",
              {{"id", id},
               {"steps", Json::array({Json{{"id", "s1"}, {"text", "打包"}, {"completed", false}}})},
               {"completedStepId", nullptr}});
       d.a.export_backup(with_steps);
       d.a.restore_backup(before);
       d.b.synced();
       d.b.edit(id, {{"note", "周三寄"}});
       d.b.edit(id, {{"note", "周四寄"}});
       d.b.synced();
       d.a.synced();
       // Older than what the service holds, with steps it never had.
       d.a.restore_backup(with_steps);
       d.a.synced();
       d.b.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row && row->steps) << device->name();
         ASSERT_EQ(row->steps->size(), 1u) << device->name();
         EXPECT_EQ(row->steps->front().text, "打包") << device->name();
         EXPECT_EQ(row->note, "周四寄") << device->name();
       }
       d.expect_agreed(id);
     }},
    {"an edit on a restored older copy, saved and restored again, is merged with what came since",
     [](Devices& d) {
       const fs::path older = d.service.root() / "a-older.zip";
       const fs::path edited = d.service.root() / "a-edited.zip";
       const std::string id = d.a.create("年检预约")["id"];
       d.a.synced();
       d.a.export_backup(older);
       d.b.synced();
       d.b.edit(id, {{"note", "已约周五"}});
       d.b.edit(id, {{"title", "年检预约（上午）"}});
       d.b.synced();
       d.a.synced();
       // Back to the older copy, then work on it: its version counts on below what the service
       // holds. Meanwhile the other device completes the task.
       d.a.restore_backup(older);
       d.b.set_status(id, "completed");
       d.b.synced();
       d.a.remove(id);
       d.a.export_backup(edited);
       d.a.restore_backup(edited);
       d.a.synced();
       d.b.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_EQ(row->status, TodoStatus::completed) << device->name();
         // Neither device saw the other's change: the deletion does not hide the completion.
         EXPECT_FALSE(row->deleted_at) << device->name();
         EXPECT_EQ(row->note, "已约周五") << device->name();
         EXPECT_EQ(row->title, "年检预约（上午）") << device->name();
       }
       d.expect_agreed(id);
     }},
    {"an edit on a restored older copy, restored after the task came back from the service, is kept beside",
     [](Devices& d) {
       const fs::path empty = d.service.root() / "a-empty.zip";
       const fs::path older = d.service.root() / "a-older.zip";
       const fs::path edited = d.service.root() / "a-edited.zip";
       d.a.export_backup(empty);
       const std::string id = d.a.create("报销单")["id"];
       d.a.synced();
       d.a.export_backup(older);
       d.b.synced();
       d.b.edit(id, {{"title", "报销单（差旅）"}});
       d.b.edit(id, {{"title", "报销单（差旅三月）"}});
       d.b.synced();
       d.a.synced();
       d.a.restore_backup(older);
       d.a.edit(id, {{"note", "缺两张发票"}});
       d.a.export_backup(edited);
       // The task goes with a restore and comes back from the service; then the edited copy,
       // below the service's version yet stamped after it, is restored.
       d.a.restore_backup(empty);
       d.a.synced();
       d.a.restore_backup(edited);
       d.a.synced();
       d.b.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_EQ(row->title, "报销单（差旅三月）") << device->name();
         const std::vector<SyncTaskRow> rows = device->rows();
         EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                 [](const SyncTaskRow& r) { return r.note == "缺两张发票"; }))
             << device->name() << " lost the note";
       }
       d.expect_agreed(id);
     }},
    {"an edit saved in a backup and restored after an older one keeps what came since beside it",
     [](Devices& d) {
       const fs::path older = d.service.root() / "a-older.zip";
       const fs::path edited = d.service.root() / "a-edited.zip";
       const std::string id = d.a.create("合同续签")["id"];
       d.a.synced();
       d.b.synced();
       d.a.export_backup(older);
       d.a.edit(id, {{"note", "客户要先看报价"}});  // not synced
       d.a.export_backup(edited);
       // The other device changes the task twice, later: its version passes this edit's.
       d.b.edit(id, {{"title", "合同续签（三年）"}});
       d.b.edit(id, {{"title", "合同续签（五年）"}});
       d.b.synced();
       d.a.restore_backup(older);
       d.a.synced();
       d.a.restore_backup(edited);
       Json report = d.a.synced();
       EXPECT_GE(report["conflicts"], 1) << report.dump();
       d.a.synced();
       d.b.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_EQ(row->title, "合同续签（五年）") << "the later change stays";
         const std::vector<SyncTaskRow> rows = device->rows();
         EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const SyncTaskRow& r) {
           return r.note == "客户要先看报价";
         })) << "the restored edit is lost";
       }
       d.expect_agreed(id);
     }},
    {"a restored device's stamps never make the service refuse the other device's later changes",
     [](Devices& d) {
       // A device east of the other: a restore writes the instants it brings back in its offset.
       SyncProgram east(d.service, "east", {{"TZ", "Asia/Shanghai"}});
       east.sign_in(kTableAccount);
       // Two notes of about 600 KB: the service's copies of both, refused in one answer, pass its
       // 1 MiB cap.
       const std::string first = east.create("长备注一", {{"note", text_of(200'000)}})["id"];
       const std::string second = east.create("长备注二", {{"note", text_of(200'000, "注")}})["id"];
       east.synced();
       d.b.synced();
       const fs::path zip = d.service.root() / "east-backup.zip";
       east.export_backup(zip);
       east.restore_backup(zip);
       east.synced();
       d.b.edit(first, {{"title", "长备注一（改）"}});
       d.b.edit(second, {{"title", "长备注二（改）"}});
       for (int run = 0; run < 2; ++run) d.b.synced();
       east.synced();
       EXPECT_EQ(east.row(first)->title, "长备注一（改）");
       EXPECT_EQ(east.row(second)->title, "长备注二（改）");
       for (const std::string& id : {first, second}) {
         std::optional<Json> held = d.remote(id);
         ASSERT_TRUE(held);
         EXPECT_EQ((*held)["version"], east.row(id)->version);
         EXPECT_EQ((*held)["version"], d.b.row(id)->version);
       }
     }},
    {"refusals whose copies pass the answer cap are asked for in smaller pushes",
     [](Devices& d) {
       std::vector<std::string> ids;
       for (const char* unit : {"甲", "乙"}) {
         ids.push_back(d.b.create(std::string("长备注") + unit, {{"note", text_of(200'000, unit)}})["id"]);
       }
       d.b.synced();
       // Another client took both tasks with a stamp in another offset, which sorts after every
       // stamp of this hour written in UTC though it is the same instant.
       for (const std::string& id : ids) {
         Json held = *d.remote(id);
         std::optional<TimePoint> at = parse_rfc3339(held["updatedAt"].get<std::string>());
         ASSERT_TRUE(at);
         held["updatedAt"] = format_rfc3339_offset({*at, 0, std::chrono::hours(9)});
         held["title"] = held["title"].get<std::string>() + "（另一客户端）";
         d.service.fake().sync().put_task(kTableAccount, held);
       }
       d.b.synced();
       for (const std::string& id : ids) d.b.edit(id, {{"category", "报价"}});
       Json report = d.b.synced();
       EXPECT_TRUE(report.is_object()) << "the run ends";
       d.b.synced();
       for (const std::string& id : ids) {
         std::optional<Json> held = d.remote(id);
         ASSERT_TRUE(held);
         EXPECT_EQ((*held)["category"], "报价") << "the change reaches the service";
       }
     }},
    {"a service task with members of the wrong kind is skipped and the account's sync goes on",
     [](Devices& d) {
       std::vector<Json> bad(5, service_task("坏类型"));
       bad[0]["title"] = 42;
       bad[1]["category"] = Json::array({"报价"});
       bad[2]["steps"] = "步骤";
       bad[3]["steps"] = Json::array({Json{{"text", "没有编号"}, {"completed", false}}});
       bad[4]["attachmentManifest"] = Json::array({Json{{"name", "没有编号.png"}}});
       for (Json& task : bad) {
         task["id"] = new_uuid_v4();
         d.service.fake().sync().put_task(kTableAccount, task);
       }
       Json good = service_task("正常任务");
       d.service.fake().sync().put_task(kTableAccount, good);
       const std::string mine = d.a.create("本机任务")["id"];
       Json report = d.a.synced();
       EXPECT_EQ(report["skipped"], 5) << report.dump();
       EXPECT_TRUE(d.a.row(good["id"]));
       EXPECT_TRUE(d.remote(mine)) << "this device's work still leaves it";
       Json fresh = d.b.synced();
       EXPECT_EQ(fresh["skipped"], 5);
       EXPECT_TRUE(d.b.row(mine));
     }},
    {"a navigation document this device cannot read holds back no task of a stage the service holds",
     [](Devices& d) {
       const std::string id = d.a.create("月结对账")["id"];
       d.a.synced();
       d.b.synced();
       // Another client wrote a document of the wrong shape; it stays so for a while.
       d.service.fake().server().script(
           "/v1/larkwell/sync/navigation",
           testing::ScriptedAnswer::json(200, R"({"todoTabOrder":"today","version":7})"));
       d.a.edit(id, {{"note", "导航读不出也照常同步"}});
       Json report = d.a.synced();
       EXPECT_TRUE(report["navigationWarning"].is_string()) << report.dump();
       std::optional<Json> held = d.remote(id);
       ASSERT_TRUE(held);
       EXPECT_EQ((*held)["note"], "导航读不出也照常同步");
       d.b.synced();
       EXPECT_EQ(d.b.row(id)->note, "导航读不出也照常同步");
     }},
    {"a navigation document no device can read leaves the next runs to exchange only what changed, and the "
     "first run with a readable one again exchanges every task with its stage",
     [](Devices& d) {
       Json stages = d.a.ok("larkwell_get_workflow")["stages"];
       stages.insert(stages.begin() + 2, Json{{"id", "review"}, {"name", "复核"}});
       d.a.ok("larkwell_set_workflow", {{"stages", stages}, {"expectedRevision", 0}});
       const std::string reviewed = d.a.create("合同复核")["id"];
       d.a.ok("larkwell_move_task_stage", {{"id", reviewed}, {"stageId", "review"}});
       const std::string invoice = d.a.create("开发票")["id"];
       const std::string payment = d.a.create("催回款")["id"];
       d.a.synced();
       d.b.synced();
       const fs::path zip = d.service.root() / "a-backup.zip";
       d.a.export_backup(zip);
       // Another client writes a document of the wrong shape and leaves it so.
       testing::FakeSyncDesk& desk = d.service.fake().sync();
       Json readable = desk.navigation(kTableAccount);
       readable.erase("version");
       readable.erase("workflowSyncVersion");
       Json broken = readable;
       broken["todoTabOrder"] = "today";
       desk.put_navigation(kTableAccount, broken);
       // The restore forgets how far sync had gone: the next run exchanges every task once.
       d.a.restore_backup(zip);
       Json whole = d.a.synced();
       EXPECT_EQ(whole["pushed"], 3) << whole.dump();
       EXPECT_TRUE(whole["navigationWarning"].is_string()) << whole.dump();
       // What a sent again changed nothing on the service; from here on both are at rest.
       for (SyncProgram* device : {&d.b, &d.a, &d.b, &d.a}) {
         Json report = device->synced();
         EXPECT_EQ(report["pushed"], 0) << device->name() << ": " << report.dump();
         EXPECT_EQ(report["pulled"], 0) << device->name() << ": " << report.dump();
         EXPECT_EQ(report["skipped"], 0) << device->name() << ": " << report.dump();
       }
       // A change still leaves, counted once; a task of a stage the service was never told of
       // waits, named and pending on every run, and nothing else is sent with it.
       d.a.edit(invoice, {{"note", "导航读不出也照常同步"}});
       Json edited = d.a.synced();
       EXPECT_EQ(edited["pushed"], 1) << edited.dump();
       EXPECT_EQ(d.a.ok("larkwell_sync_status")["pendingPush"], 0);
       // Both change it; b merges a's change into its own and sends the merge in the same run:
       // one task pushed.
       d.a.edit(invoice, {{"note", "发票已开"}});
       d.b.edit(invoice, {{"title", "开发票（增值税）"}});
       d.a.synced();
       Json merged = d.b.synced();
       EXPECT_EQ(merged["pushed"], 1) << merged.dump();
       EXPECT_EQ(d.b.ok("larkwell_sync_status")["pendingPush"], 0);
       d.a.synced();
       EXPECT_EQ(d.a.row(invoice)->note, "发票已开");
       EXPECT_EQ(d.a.row(invoice)->title, "开发票（增值税）");
       Json on_b = d.b.ok("larkwell_get_workflow");
       Json more = on_b["stages"];
       more.insert(more.begin() + 3, Json{{"id", "signed"}, {"name", "已签字"}});
       d.b.ok("larkwell_set_workflow", {{"stages", more}, {"expectedRevision", on_b["revision"]}});
       d.b.ok("larkwell_move_task_stage", {{"id", payment}, {"stageId", "signed"}});
       for (int run = 0; run < 2; ++run) {
         Json held = d.b.synced();
         EXPECT_EQ(held["pushed"], 0) << held.dump();
         EXPECT_EQ(held["pushWarning"], "状态配置尚未同步，本机任务已保留，请稍后重试：催回款")
             << held.dump();
         EXPECT_EQ(d.b.ok("larkwell_sync_status")["pendingPush"], 1);
       }
       EXPECT_EQ(d.b.row(invoice)->note, "发票已开");

       // Another client mends the document, with a label of its own and without the stage a's
       // task is in: a reads it, and its run sends every task again, so that the stage is kept.
       Json mended = readable;
       mended["todoTabLabels"] = Json{{"today", "今日要事"}};
       mended["workflow"] = Json{{"revision", 5},
                                 {"stages", Json::array({Json{{"id", "pending"}, {"name", "未开始"}},
                                                         Json{{"id", "progress"}, {"name", "进行中"}},
                                                         Json{{"id", "done"}, {"name", "已完成"}}})}};
       desk.put_navigation(kTableAccount, mended);
       Json read = d.a.synced();
       EXPECT_EQ(read["navigationChanged"], true) << read.dump();
       EXPECT_EQ(read["navigationWarning"], "已保留离线任务使用的阶段，并合并到云端状态设置") << read.dump();
       EXPECT_EQ(read["pushed"], 3) << read.dump();
       auto has_review = [](const Json& workflow) {
         for (const Json& stage : workflow["stages"])
           if (stage["id"] == "review") return true;
         return false;
       };
       EXPECT_TRUE(has_review(desk.navigation(kTableAccount)["workflow"])) << "the service keeps the stage";
       EXPECT_TRUE(has_review(d.a.ok("larkwell_get_workflow"))) << "and so does a";
       EXPECT_EQ(d.a.row(reviewed)->workflow->stage_id, "review");
       EXPECT_NE(d.a.invoke("larkwell_settings_load").text.find("今日要事"), std::string::npos)
           << "the mended document's label is a's";
       // b's waiting task goes out once b reads the document too.
       Json out = d.b.synced();
       EXPECT_EQ(out["pushWarning"], nullptr) << out.dump();
       EXPECT_EQ(d.b.ok("larkwell_sync_status")["pendingPush"], 0);
       for (int round = 0; round < 2; ++round) {
         d.a.synced();
         d.b.synced();
       }
       for (SyncProgram* device : {&d.a, &d.b}) {
         Json quiet = device->synced();
         EXPECT_EQ(quiet["pushed"], 0) << device->name() << ": " << quiet.dump();
         EXPECT_EQ(quiet["pulled"], 0) << device->name() << ": " << quiet.dump();
       }
       d.expect_agreed(payment);
       EXPECT_EQ(d.a.row(payment)->workflow->stage_id, "signed");
     }},
    {"a deletion on one device and a later note on the other keep one live task with the note",
     [](Devices& d) {
       const std::string id = d.a.create("退货登记")["id"];
       d.a.synced();
       d.b.synced();
       d.a.remove(id);
       d.a.synced();
       d.b.edit(id, {{"note", "客户又改主意了"}});
       Json report = d.b.synced();
       EXPECT_GE(report["conflicts"], 1) << report.dump();
       d.a.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_FALSE(row->deleted_at) << "the later change keeps the task live";
         EXPECT_EQ(row->note, "客户又改主意了");
         const std::vector<SyncTaskRow> rows = device->rows();
         EXPECT_EQ(
             std::count_if(rows.begin(), rows.end(), [](const SyncTaskRow& r) { return !r.deleted_at; }), 1)
             << "one deletion never makes two live tasks";
       }
       d.expect_agreed(id);
     }},
    {"the same status set on two devices makes no conflict copy",
     [](Devices& d) {
       const std::string id = d.a.create("样机调试")["id"];
       d.a.synced();
       d.b.synced();
       d.a.set_status(id, "in_progress");
       d.b.set_status(id, "in_progress");
       d.a.synced();
       Json report = d.b.synced();
       EXPECT_EQ(report["conflicts"], 0) << report.dump();
       d.a.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         EXPECT_EQ(device->rows().size(), 1u) << device->name() << " holds a copy of a change that agreed";
       }
       d.expect_agreed(id);
     }},
    {"a task too large for an answer page stays local and named while the rest of the run goes on",
     [](Devices& d) {
       // About 1.2 MB of note: the create command takes it, no pull page could bring it back.
       const std::string large = d.a.create("长备注", {{"note", text_of(400'000)}})["id"];
       const std::string small = d.a.create("寄样品")["id"];
       Json report = d.a.synced();
       EXPECT_EQ(report["pushWarning"], "单条任务同步内容过大，请精简后重试：长备注");
       EXPECT_FALSE(d.remote(large)) << "the large task is kept local";
       EXPECT_TRUE(d.remote(small));
       Json other = d.b.synced();
       EXPECT_EQ(other["appliedRemote"], 1);
       EXPECT_TRUE(d.b.row(small));
       d.a.remove(small);
       d.a.synced();
       d.b.synced();
       std::optional<SyncTaskRow> deleted = d.b.row(small);
       ASSERT_TRUE(deleted);
       EXPECT_TRUE(deleted->deleted_at) << "later changes still travel";
     }},
    {"pages the service fills by count that exceed an answer are asked again smaller",
     [](Devices& d) {
       // 500 tasks of about 2.3 KB each: one page of 500 is over 1 MiB.
       for (int i = 0; i < 500; ++i) {
         d.service.fake().sync().put_task(kTableAccount,
                                          service_task("任务 " + std::to_string(i), text_of(560)));
       }
       Json report = d.b.synced();
       EXPECT_EQ(report["appliedRemote"], 500);
       EXPECT_EQ(d.b.rows().size(), 500u);
     }},
    {"a single remote task over the answer cap is skipped and the others arrive",
     [](Devices& d) {
       // An older client could push a task of up to 2 MiB.
       d.service.fake().sync().put_task(kTableAccount, service_task("过大的任务", text_of(500'000)));
       Json kept = service_task("正常任务");
       d.service.fake().sync().put_task(kTableAccount, kept);
       Json report = d.b.synced();
       EXPECT_EQ(report["skipped"], 1);
       EXPECT_TRUE(d.b.row(kept["id"]));
       EXPECT_EQ(d.b.rows().size(), 1u);
     }},
    {"a service task with an attachment id no backup takes is skipped and backups go on",
     [](Devices& d) {
       Json bad = service_task("坏附件");
       bad["attachmentManifest"] = Json::array({Json{{"id", "../../etc/passwd"}}});
       d.service.fake().sync().put_task(kTableAccount, bad);
       Json good = service_task("好任务");
       d.service.fake().sync().put_task(kTableAccount, good);
       Json report = d.b.synced();
       EXPECT_EQ(report["skipped"], 1);
       EXPECT_FALSE(d.b.row(bad["id"]));
       EXPECT_TRUE(d.b.row(good["id"]));
       d.b.ok("larkwell_backup_now");
     }},
    {"a service task with a date that is not RFC 3339 is skipped and backups and Markdown go on",
     [](Devices& d) {
       Json bad = service_task("坏日期");
       bad["dueAt"] = "明天下午";
       d.service.fake().sync().put_task(kTableAccount, bad);
       Json report = d.b.synced();
       EXPECT_EQ(report["skipped"], 1);
       EXPECT_FALSE(d.b.row(bad["id"]));
       d.b.ok("larkwell_backup_now");
       const fs::path md = d.service.root() / "b.md";
       d.b.client().post("/host/dialog-answers", {{"answers", Json::array({Json{{"path", md.string()}}})}});
       d.b.ok("larkwell_export_markdown");
     }},
    {"a service task of version 0 is skipped and backups go on",
     [](Devices& d) {
       Json bad = service_task("零版本");
       bad["version"] = 0;
       d.service.fake().sync().put_task(kTableAccount, bad);
       Json report = d.b.synced();
       EXPECT_EQ(report["skipped"], 1);
       EXPECT_FALSE(d.b.row(bad["id"]));
       d.b.ok("larkwell_backup_now");
     }},
    {"steps made before the service took them reach the service and the other device once it does",
     [](Devices& d) {
       const std::string id = d.made_before_the_family({std::nullopt, 1, 1}, [&]() -> std::string {
         Json steps = Json::array({Json{{"id", "s1"}, {"text", "装系统"}, {"completed", false}},
                                   Json{{"id", "s2"}, {"text", "装驱动"}, {"completed", false}}});
         return d.a.create("装机清单", {{"steps", steps}})["id"];
       });
       std::optional<SyncTaskRow> on_b = d.b.row(id);
       ASSERT_TRUE(on_b);
       ASSERT_TRUE(on_b->steps) << "the other device gets the steps";
       EXPECT_EQ(on_b->steps->size(), 2u);
       std::optional<Json> held = d.remote(id);
       ASSERT_TRUE(held && held->contains("steps"));
       EXPECT_EQ((*held)["steps"].size(), 2u);
       d.expect_agreed(id);
     }},
    {"a repeat rule made before the service took repeat data reaches the other device once it does",
     [](Devices& d) {
       const std::string id = d.made_before_the_family({1, std::nullopt, 1}, [&]() -> std::string {
         return d.a.create("周报", test::daily_repeat(2, 3))["id"];
       });
       std::optional<SyncTaskRow> on_b = d.b.row(id);
       ASSERT_TRUE(on_b);
       ASSERT_TRUE(on_b->repeat && *on_b->repeat) << "the other device gets the rule";
       EXPECT_EQ((*on_b->repeat)->interval, 2);
       d.expect_agreed(id);
     }},
    {"a completed repeating task reopened on one device while its next instance is worked on elsewhere "
     "keeps the work and an open instance",
     [](Devices& d) {
       for (bool reopen_syncs_first : {true, false}) {
         SCOPED_TRACE(reopen_syncs_first ? "the reopen syncs first" : "the work syncs first");
         const std::string id = d.a.create("每周巡检", test::daily_repeat(7, 2))["id"];
         d.a.set_status(id, "completed");
         const std::string next = derive_repeat_child_id(id).value();
         d.a.synced();
         d.b.synced();
         ASSERT_TRUE(d.b.row(next));
         d.a.set_status(id, "pending");  // takes the next instance back
         d.b.edit(next, {{"note", "下周要带万用表"}});
         std::vector<Json> reports;
         for (int round = 0; round < 2; ++round) {
           for (SyncProgram* device : reopen_syncs_first ? std::vector{&d.a, &d.b} : std::vector{&d.b, &d.a})
             reports.push_back(device->synced());
         }
         for (SyncProgram* device : {&d.a, &d.b}) {
           SCOPED_TRACE(device->name());
           EXPECT_TRUE(holds(*device, [](const SyncTaskRow& r) {
             return r.note == "下周要带万用表" && !r.deleted_at;
           })) << "the work on the next instance is lost";
           EXPECT_TRUE(holds(*device, [&](const SyncTaskRow& r) {
             return (r.id == id || r.id == next) && !r.deleted_at && r.status != TodoStatus::completed;
           })) << "no open instance of the series is left";
         }
         const bool told = std::any_of(reports.begin(), reports.end(), [](const Json& r) {
           return r.is_object() && r["repeatWarning"].is_string();
         });
         const bool kept_beside = holds(d.a, [](const SyncTaskRow& r) {
           return r.title.starts_with("每周巡检") && r.title.ends_with(kConflictCopyMark);
         });
         EXPECT_TRUE(told || kept_beside) << "the reopen went without a word";
         d.expect_agreed(id);
         d.expect_agreed(next);
       }
     }},
    {"steps set on two devices before the service took steps are both kept once it does",
     [](Devices& d) {
       d.service.fake().sync().set_families({std::nullopt, 1, 1});
       const std::string id = d.a.create("装机")["id"];
       d.a.synced();
       d.b.synced();
       d.a.ok("larkwell_set_steps",
              {{"id", id}, {"steps", one_step("装系统")}, {"completedStepId", nullptr}});
       EXPECT_EQ(d.a.synced()["stepsWarning"], "步骤尚未同步，本机内容已保留");
       d.b.ok("larkwell_set_steps",
              {{"id", id}, {"steps", one_step("装驱动")}, {"completedStepId", nullptr}});
       EXPECT_EQ(d.b.synced()["stepsWarning"], "步骤尚未同步，本机内容已保留");
       d.service.fake().sync().set_families({1, 1, 1});
       for (int round = 0; round < 2; ++round) {
         d.b.synced();
         d.a.synced();
       }
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         for (const char* text : {"装系统", "装驱动"}) {
           EXPECT_TRUE(holds(*device, [&](const SyncTaskRow& r) { return steps_of(r) == text; }))
               << "the list " << text << " is lost";
         }
       }
       d.expect_agreed(id);
     }},
    {"repeat rules set on two devices before the service took repeat data are both kept once it does",
     [](Devices& d) {
       d.service.fake().sync().set_families({1, std::nullopt, 1});
       const std::string id = d.a.create("月报")["id"];
       d.a.synced();
       d.b.synced();
       d.a.edit(id, test::daily_repeat(2, 3));
       EXPECT_EQ(d.a.synced()["repeatWarning"], "重复设置尚未同步，本机内容已保留");
       d.b.edit(id, test::daily_repeat(3, 5));
       d.b.synced();
       d.service.fake().sync().set_families({1, 1, 1});
       for (int round = 0; round < 2; ++round) {
         d.a.synced();
         d.b.synced();
       }
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         for (int interval : {2, 3}) {
           EXPECT_TRUE(holds(*device,
                             [&](const SyncTaskRow& r) {
                               return r.repeat && *r.repeat && (*r.repeat)->interval == interval;
                             }))
               << "the rule every " << interval << " days is lost";
         }
       }
       d.expect_agreed(id);
     }},
    {"a device's clock minutes fast and a restore never make the service refuse another device's change",
     [](Devices& d) {
       SyncProgram fast(d.service, "fast",
                        {{"LARKWELL_TEST_CLOCK_OFFSET_MS", "180000"}, {"TZ", "Asia/Shanghai"}});
       fast.sign_in(kTableAccount);
       const std::string id = fast.create("对账单")["id"];
       fast.edit(id, {{"note", "快钟的备注"}});
       fast.synced();
       const fs::path zip = d.service.root() / "fast-backup.zip";
       fast.export_backup(zip);
       fast.restore_backup(zip);
       fast.synced();
       d.b.synced();
       d.b.edit(id, {{"title", "对账单（已核）"}});
       d.b.synced();
       std::optional<Json> held = d.remote(id);
       ASSERT_TRUE(held);
       EXPECT_EQ((*held)["title"], "对账单（已核）") << "the change reaches the service in its own run";
       EXPECT_EQ(d.b.synced()["conflicts"], 0) << "and is not refused again";
       fast.synced();
       for (SyncProgram* device : {&fast, &d.b}) {
         SCOPED_TRACE(device->name());
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_EQ(row->title, "对账单（已核）");
         EXPECT_EQ(row->note, "快钟的备注");
       }
       EXPECT_EQ(*fast.row(id), *d.b.row(id)) << "the devices agree";
     }},
    {"two devices that sync at the same moment keep both changes",
     [](Devices& d) {
       const std::string id = d.a.create("投标书")["id"];
       d.a.synced();
       d.b.synced();
       d.b.edit(id, {{"title", "投标书（乙改）"}});
       d.a.edit(id, {{"note", "甲的备注"}});  // later: the service orders it after the other
       std::optional<platform::HttpAnswer> first;
       {
         // a's pull is answered; b's whole run then comes before a's push.
         PushHold hold(d.service.fake().sync());
         std::thread a_run([&] { first = d.a.sync(); });
         const bool held = d.service.fake().sync().wait_for_held_push(std::chrono::seconds(120));
         if (held) d.b.synced();
         d.service.fake().sync().release_held_push();
         a_run.join();
         ASSERT_TRUE(held) << "a's push never came";
       }
       ASSERT_TRUE(first);
       EXPECT_EQ(first->status, 200) << first->text;
       for (int round = 0; round < 2; ++round) {
         d.b.synced();
         d.a.synced();
       }
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         EXPECT_TRUE(holds(*device, [](const SyncTaskRow& r) {
           return r.title.starts_with("投标书（乙改）");
         })) << "b's title is lost";
         EXPECT_TRUE(holds(*device, [](const SyncTaskRow& r) { return r.note == "甲的备注"; }))
             << "a's note is lost";
       }
       d.expect_agreed(id);
     }},
    {"a repeat rule set on one device against a completion on another reaches the service in one run",
     [](Devices& d) {
       SyncProgram ahead(d.service, "ahead", {{"LARKWELL_TEST_CLOCK_OFFSET_MS", "5000"}});
       ahead.sign_in(kTableAccount);
       const std::string id = d.a.create("月度结账")["id"];
       d.a.synced();
       ahead.synced();
       ahead.set_status(id, "completed");
       d.a.edit(id, test::daily_repeat(2, 2));
       ahead.synced();
       d.a.synced();
       std::optional<Json> held = d.remote(id);
       ASSERT_TRUE(held);
       EXPECT_EQ((*held)["status"], "completed");
       EXPECT_TRUE((*held)["repeat"].is_object()) << "the rule never left the device: " << held->dump();
       std::optional<SyncTaskRow> on_a = d.a.row(id);
       ASSERT_TRUE(on_a);
       EXPECT_EQ((*held)["version"], on_a->version);
     }},
    {"status changes two devices make on a revision stamped by a clock ahead of both are both kept",
     [](Devices& d) {
       // Each stamps its change one millisecond after that revision: the same revision twice.
       SyncProgram fast(d.service, "fast", {{"LARKWELL_TEST_CLOCK_OFFSET_MS", "180000"}});
       fast.sign_in(kTableAccount);
       const std::string id = fast.create("合同归档")["id"];
       fast.synced();
       d.a.synced();
       d.b.synced();
       d.a.set_status(id, "completed");
       d.b.set_status(id, "in_progress");
       ASSERT_EQ(d.a.row(id)->updated_at, d.b.row(id)->updated_at);
       d.b.synced();
       d.a.synced();
       d.b.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_EQ(row->status, TodoStatus::completed) << "a's completion is lost";
         EXPECT_TRUE(holds(*device, [](const SyncTaskRow& r) {
           return r.title.ends_with(kConflictCopyMark) && r.status == TodoStatus::in_progress;
         })) << "b's start is kept beside it";
       }
       d.expect_agreed(id);
     }},
    {"a completion a restore brings back never undoes a later reopen and deletion made elsewhere",
     [](Devices& d) {
       const std::string id = d.a.create("设备年检")["id"];
       d.a.set_status(id, "completed");
       d.a.synced();
       d.b.synced();
       const fs::path zip = d.service.root() / "a-completed.zip";
       d.a.export_backup(zip);
       d.b.set_status(id, "pending");
       d.b.synced();
       d.a.synced();
       d.b.remove(id);
       d.a.restore_backup(zip);
       d.a.synced();
       d.b.synced();
       d.a.synced();
       for (SyncProgram* device : {&d.a, &d.b}) {
         SCOPED_TRACE(device->name());
         std::optional<SyncTaskRow> row = device->row(id);
         ASSERT_TRUE(row);
         EXPECT_TRUE(row->deleted_at) << "b's deletion is undone";
         EXPECT_EQ(row->status, TodoStatus::pending) << "b's reopen is undone";
       }
       d.expect_agreed(id);
     }},
    {"a task the service refuses with a copy this device cannot read stays pending and named",
     [](Devices& d) {
       const std::string id = d.a.create("报关单")["id"];
       d.a.synced();
       // Another client wrote the task later, with a member of the wrong kind.
       Json bad = *d.remote(id);
       bad["title"] = 42;
       bad["updatedAt"] = "2099-01-01T00:00:00.000Z";
       bad["version"] = 9;
       d.service.fake().sync().put_task(kTableAccount, bad);
       d.a.edit(id, {{"note", "本机补充的备注"}});
       const std::string other = d.a.create("同一轮的另一件事")["id"];
       Json report = d.a.synced();
       EXPECT_EQ(report["pushWarning"], "云端未接受以下任务，本机内容已保留，稍后再次上传：报关单")
           << report.dump();
       EXPECT_GE(report["skipped"], 1);
       EXPECT_TRUE(d.remote(other)) << "the rest of the push goes on";
       EXPECT_EQ(d.a.row(id)->note, "本机补充的备注");
       EXPECT_EQ(d.a.ok("larkwell_sync_status")["pendingPush"], 1) << "the refused task stays pending";
     }},
    {"a service task larger than any answer is stepped past and later changes still arrive",
     [](Devices& d) {
       // About 3.3 MB: more than the largest answer ever read.
       d.service.fake().sync().put_task(kTableAccount, service_task("巨大的任务", text_of(1'100'000)));
       Json kept = service_task("正常任务");
       d.service.fake().sync().put_task(kTableAccount, kept);
       Json report = d.b.synced();
       EXPECT_EQ(report["skipped"], 1) << report.dump();
       EXPECT_TRUE(d.b.row(kept["id"]));
       Json later = service_task("之后的任务");
       d.service.fake().sync().put_task(kTableAccount, later);
       Json next = d.b.synced();
       // Counted on the run that read it; the next run goes on from the cursor past it.
       EXPECT_EQ(next["skipped"], 0) << next.dump();
       EXPECT_TRUE(d.b.row(later["id"])) << "the pull went on past it";
     }},
    {"service tasks no device can read leave the next runs to exchange only what changed",
     [](Devices& d) {
       Json wrong = service_task("坏类型");
       wrong["title"] = 42;
       d.service.fake().sync().put_task(kTableAccount, wrong);
       d.service.fake().sync().put_task(kTableAccount, service_task("巨大的任务", text_of(400'000)));
       d.service.fake().sync().put_task(kTableAccount, service_task("正常任务"));
       for (const char* title : {"本机一", "本机二", "本机三"}) d.a.create(title);
       Json first = d.a.synced();
       EXPECT_EQ(first["skipped"], 2) << first.dump();
       EXPECT_EQ(first["pushed"], 3) << first.dump();
       // The runs after it take nothing in: what the first pushed comes back as it is held here.
       for (int run = 0; run < 2; ++run) {
         Json again = d.a.synced();
         EXPECT_EQ(again["pushed"], 0) << again.dump();
         EXPECT_EQ(again["pulled"], 0) << again.dump();
         EXPECT_EQ(again["appliedRemote"], 0) << again.dump();
         EXPECT_EQ(again["skipped"], 0) << again.dump();
       }
       // Another client writes the task again, readable: it comes through the cursor.
       wrong["title"] = "修好的任务";
       wrong["updatedAt"] = format_utc_timestamp(wall_now());
       wrong["version"] = 2;
       d.service.fake().sync().put_task(kTableAccount, wrong);
       Json mended = d.a.synced();
       EXPECT_EQ(mended["pulled"], 1) << mended.dump();
       std::optional<SyncTaskRow> row = d.a.row(wrong["id"]);
       ASSERT_TRUE(row);
       EXPECT_EQ(row->title, "修好的任务");
     }},
    {"a service task no device can read is counted by the run that read it, also over two passes",
     [](Devices& d) {
       const std::string id = d.a.create("报价单")["id"];
       d.a.synced();
       d.b.synced();
       d.a.edit(id, {{"note", "按新价目表"}});
       d.a.synced();
       Json wrong = service_task("坏类型");
       wrong["category"] = Json::array({"报价"});
       d.service.fake().sync().put_task(kTableAccount, wrong);
       // b's merge of the two changes goes out with a second pass, from the cursor past the task.
       d.b.edit(id, {{"title", "报价单（第二版）"}});
       Json report = d.b.synced();
       EXPECT_EQ(report["skipped"], 1) << report.dump();
       EXPECT_EQ(d.remote(id).value_or(Json())["title"], "报价单（第二版）") << report.dump();
     }},
    {"a service task whose steps this device refuses has every task exchanged again",
     [](Devices& d) {
       // Read, but refused: until the steps of every task were taken, the family is not marked
       // as exchanged, and each run starts from the beginning.
       Json refused = service_task("坏步骤");
       refused["steps"] = one_step("核对");
       refused["stepCompletion"] = Json{{"previousStatus", "pending"}, {"triggerStepId", "核对"}};
       d.service.fake().sync().put_task(kTableAccount, refused);
       for (const char* title : {"本机一", "本机二"}) d.a.create(title);
       d.a.synced();
       Json again = d.a.synced();
       EXPECT_EQ(again["skipped"], 1) << again.dump();
       EXPECT_EQ(again["pushed"], 2) << again.dump();
       EXPECT_FALSE(d.a.row(refused["id"]));
     }},
    {"a service task larger than any answer, the first the service holds, lets this device's work out",
     [](Devices& d) {
       // The push asks the service whether it keeps stages with a page of one task: this one.
       d.service.fake().sync().put_task(kTableAccount, service_task("巨大的任务", text_of(400'000)));
       const std::string mine = d.a.create("本机任务")["id"];
       ASSERT_TRUE(d.a.row(mine)->workflow) << "the push asks only for a task with a stage";
       Json report = d.a.synced();
       EXPECT_EQ(report["skipped"], 1) << report.dump();
       EXPECT_TRUE(d.remote(mine)) << "this device's work leaves it";
     }},
    {"a token the service refuses ends the run as signed out",
     [](Devices& d) {
       const std::string id = d.a.create("分阶段任务")["id"];
       Json stages = d.a.ok("larkwell_get_workflow")["stages"];
       d.a.ok("larkwell_move_task_stage", {{"id", id}, {"stageId", stages[1]["id"]}});
       ASSERT_EQ(d.service.fake().sign_out_devices(kTableAccount), 2u);
       for (int run = 0; run < 2; ++run) {
         platform::HttpAnswer refused = d.a.sync();
         EXPECT_EQ(refused.status, 422);
         EXPECT_EQ(refused.body, "登录已失效，请重新登录");
       }
       Json account = d.a.ok("larkwell_official_account");
       EXPECT_EQ(account["loggedIn"], false) << account.dump();
       EXPECT_EQ(account["message"], "登录已失效，请重新登录");
     }},
    {"a run after a push pulls none of it back, and still takes what another device changed",
     [](Devices& d) {
       std::vector<std::string> ids;
       for (const char* title : {"寄样品", "回电话", "对账"}) ids.push_back(d.a.create(title)["id"]);
       EXPECT_EQ(d.a.synced()["pushed"], 3);
       Json joined = d.b.synced();
       EXPECT_EQ(joined["pulled"], 3) << joined.dump();
       EXPECT_EQ(joined["appliedRemote"], 3) << joined.dump();
       // Between a's push and its next run, b changes one of a's tasks and makes one of its own.
       d.b.edit(ids[1], {{"note", "客户下午有空"}});
       const std::string theirs = d.b.create("发货单")["id"];
       EXPECT_EQ(d.b.synced()["pushed"], 2);
       Json next = d.a.synced();
       EXPECT_EQ(next["pushed"], 0) << next.dump();
       EXPECT_EQ(next["pulled"], 2) << "only b's two changes come in: " << next.dump();
       EXPECT_EQ(next["appliedRemote"], 2) << next.dump();
       EXPECT_EQ(d.a.row(ids[1])->note, "客户下午有空");
       EXPECT_TRUE(d.a.row(theirs)) << "b's task reaches a";
       // b's own push does not come back to b either; from here on both are at rest.
       for (SyncProgram* device : {&d.b, &d.a, &d.b}) {
         Json quiet = device->synced();
         EXPECT_EQ(quiet["pushed"], 0) << device->name() << ": " << quiet.dump();
         EXPECT_EQ(quiet["pulled"], 0) << device->name() << ": " << quiet.dump();
       }
       for (const std::string& id : ids) d.expect_agreed(id);
       d.expect_agreed(theirs);
     }},
    {"a device whose first run stops at the page cap then pushes its own work, none of what it pulled",
     [](Devices& d) {
       // Pages of one task: the service's tasks fill more pages than one run of b reads.
       d.service.fake().sync().set_page_size(1);
       constexpr int kTheirs = 104;
       for (int i = 0; i < kTheirs; ++i)
         d.service.fake().sync().put_task(kTableAccount, service_task("云端任务 " + std::to_string(i)));
       const std::string mine = d.b.create("b 的任务")["id"];
       Json capped = d.b.synced();
       EXPECT_EQ(capped["pushed"], 0) << "nothing goes out before every page is read: " << capped.dump();
       EXPECT_EQ(capped["pulled"], 100) << capped.dump();
       Json rest = d.b.synced();
       EXPECT_EQ(rest["pulled"], kTheirs - 100) << rest.dump();
       EXPECT_EQ(rest["pushed"], 1) << "only b's own task: " << rest.dump();
       EXPECT_TRUE(d.remote(mine)) << "b's task reaches the service";
       d.service.fake().sync().set_page_size(std::nullopt);
       Json after = d.a.synced();
       EXPECT_EQ(after["pulled"], kTheirs + 1) << after.dump();
       EXPECT_TRUE(d.a.row(mine));
       EXPECT_EQ(d.a.rows().size(), static_cast<std::size_t>(kTheirs + 1));
       EXPECT_EQ(d.b.rows().size(), static_cast<std::size_t>(kTheirs + 1));
       d.expect_agreed(mine);
       for (const SyncTaskRow& task : d.a.rows()) d.expect_agreed(task.id);
     }},
};

std::string row_name(const ::testing::TestParamInfo<Row>& row) { return "Row" + std::to_string(row.index); }

INSTANTIATE_TEST_SUITE_P(Cases, SyncTable, ::testing::ValuesIn(kRows), row_name);

}  // namespace
}  // namespace larkwell
