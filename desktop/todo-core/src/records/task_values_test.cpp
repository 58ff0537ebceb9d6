#include "records/task_values.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "records/repeat_writer.h"

namespace larkwell {
namespace {

TEST(TaskValues, PushedTaskMembersComeInNameOrder) {
  json::SortedValue task = json::SortedValue::object();
  // Added in the push record's order; written, they come in byte order of the names.
  task["workflow"] = nullptr;
  task["id"] = "t1";
  serialize_steps_value_field(task,
                              std::vector<TodoStep>{{"s1", "打\"电话\"", true}, {"s2", "发邮件", false}});
  serialize_status_value_field(task, "in_progress");
  task["archivedAt"] = nullptr;
  serialize_attachment_manifest_value_field(task, {{"b.png", "截图.png"}, {"a.pdf", "a.pdf"}});
  EXPECT_EQ(
      json::to_text(task),
      R"({"archivedAt":null,"attachmentManifest":[{"id":"b.png","name":"截图.png"},{"id":"a.pdf","name":"a.pdf"}],)"
      R"("id":"t1","status":"in_progress","steps":[{"completed":true,"id":"s1","text":"打\"电话\""},)"
      R"({"completed":false,"id":"s2","text":"发邮件"}],"workflow":null})");

  // A task without attachments, without a checklist, then with an empty one: a member added again
  // replaces the earlier value.
  json::SortedValue bare = json::SortedValue::object();
  serialize_attachment_manifest_value_field(bare, {});
  serialize_steps_value_field(bare, std::nullopt);
  serialize_status_value_field(bare, "pending");
  EXPECT_EQ(json::to_text(bare), R"({"attachmentManifest":[],"status":"pending","steps":null})");
  serialize_steps_value_field(bare, std::vector<TodoStep>{});
  serialize_status_value_field(bare, "completed");
  EXPECT_EQ(json::to_text(bare), R"({"attachmentManifest":[],"status":"completed","steps":[]})");
}

TEST(TaskValues, RepeatUnitAndModeTexts) {
  json::SortedValue value = json::SortedValue::object();
  const std::pair<RepeatUnit, const char*> units[] = {{RepeatUnit::day, "day"},
                                                      {RepeatUnit::week, "week"},
                                                      {RepeatUnit::month, "month"},
                                                      {RepeatUnit::year, "year"}};
  for (const auto& [unit, text] : units) {
    serialize_repeat_unit_value_field(value, "unit", unit);
    EXPECT_EQ(value["unit"], text);
  }
  serialize_repeat_mode_value_field(value, "mode", RepeatMode::fixed);
  EXPECT_EQ(json::to_text(value), R"({"mode":"fixed","unit":"year"})");
  serialize_repeat_mode_value_field(value, "mode", RepeatMode::completion);
  EXPECT_EQ(value["mode"], "completion");
}

}  // namespace
}  // namespace larkwell
