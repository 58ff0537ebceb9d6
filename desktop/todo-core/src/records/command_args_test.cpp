// Every complaint the command-argument readers give, as the front end receives it.

#include <gtest/gtest.h>

#include "json/command_args.h"
#include "records/repeat_rule_args.h"
#include "records/todo_draft_args.h"
#include "records/workflow_stage_args.h"

namespace larkwell {
namespace {

using json::SortedValue;
using json::Value;

enum class Arg { draft, drafts, steps, status, action, stages };

struct Command {
  const char* name;
  const char* key;
};

Command command_of(Arg arg) {
  switch (arg) {
    case Arg::draft:
      return {"larkwell_create_task", "draft"};
    case Arg::drafts:
      return {"larkwell_selection_save", "drafts"};
    case Arg::steps:
      return {"larkwell_set_steps", "steps"};
    case Arg::status:
      return {"larkwell_set_status", "status"};
    case Arg::action:
      return {"larkwell_handle_reminder", "action"};
    case Arg::stages:
      return {"larkwell_set_workflow", "stages"};
  }
  return {};
}

template <class Read>
std::string outcome(const SortedValue& args, Command c, Read read) {
  auto result = json::read_arg(args, c.name, c.key, read);
  return result.ok() ? "ok" : result.message();
}

// The complaint inside "invalid args `key` for command `name`: ...", or "ok".
std::string decode(Arg arg, const std::string& body) {
  auto args = json::parse_command_args(body);
  EXPECT_TRUE(args.ok()) << body;
  Command c = command_of(arg);
  std::string out;
  switch (arg) {
    case Arg::draft:
      out = outcome(*args, c, read_todo_draft);
      break;
    case Arg::drafts:
      out = outcome(*args, c, read_todo_drafts);
      break;
    case Arg::steps:
      out = outcome(*args, c, read_todo_steps);
      break;
    case Arg::status:
      out = outcome(*args, c, read_todo_status);
      break;
    case Arg::action:
      out = outcome(*args, c, read_reminder_action);
      break;
    case Arg::stages:
      out = outcome(*args, c, read_workflow_stages);
      break;
  }
  std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.name + "`: ";
  if (out.rfind(prefix, 0) == 0) return out.substr(prefix.size());
  return out;
}

// A valid task input, into which each case splices its members.
std::string draft_text(const std::string& members) {
  return R"({"draft":{"customerName":"c","title":"t","note":"n","receivedAt":"r","attachmentPaths":[])" +
         (members.empty() ? "" : "," + members) + "}}";
}
std::string rule(const std::string& members) {
  return draft_text(
      R"("repeat":{"unit":"day","interval":1,"anchor":"2024-01-01","weekdays":[],"monthDay":null,"mode":"fixed")" +
      (members.empty() ? "" : "," + members) + "}");
}
std::string twelve(const std::string& extra) {
  return R"({"draft":[null,null,null,"c","","t","n","r",null,null,null,[])" + extra + "]}";
}

TEST(CommandArgs, ComplaintsAsTheFrontEndReceivesThem) {
  struct Case {
    Arg arg;
    std::string body;
    const char* complaint;
  };
  const Case cases[] = {
      // The argument itself.
      {Arg::draft, "{}", "command larkwell_create_task missing required key draft"},
      {Arg::draft, R"({"draft":null})", "invalid type: null, expected struct TodoDraft"},
      {Arg::draft, R"({"draft":"x"})", "invalid type: string \"x\", expected struct TodoDraft"},
      {Arg::drafts, R"({"drafts":{}})", "invalid type: map, expected a sequence"},
      {Arg::drafts, R"({"drafts":[]})", "ok"},
      {Arg::steps, R"({"steps":null})", "invalid type: null, expected a sequence"},
      {Arg::stages, R"({"stages":null})", "invalid type: null, expected a sequence"},
      {Arg::stages, R"({"stages":[]})", "ok"},

      // Task input: kinds, found values, missing members and their order.
      {Arg::draft, draft_text(""), "ok"},
      {Arg::draft, draft_text(R"("category":null)"), "invalid type: null, expected a string"},
      {Arg::draft, draft_text(R"("dueAt":null,"startAt":null,"steps":null,"repeat":null)"), "ok"},
      {Arg::draft, draft_text(R"("title":true)"), "invalid type: boolean `true`, expected a string"},
      {Arg::draft, draft_text(R"("note":[])"), "invalid type: sequence, expected a string"},
      {Arg::draft, draft_text(R"("receivedAt":{})"), "invalid type: map, expected a string"},
      {Arg::draft, draft_text(R"("dueAt":1.5)"), "invalid type: floating point `1.5`, expected a string"},
      {Arg::draft,
       R"({"draft":{"customerName":"c","title":"t","note":"n","receivedAt":"r","attachmentPaths":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {Arg::draft, R"({"draft":{"customerName":"c","note":"n","receivedAt":"r","attachmentPaths":[]}})",
       "missing field `title`"},
      {Arg::draft, R"({"draft":{"customerName":"c","receivedAt":"r","attachmentPaths":[]}})",
       "missing field `title`"},
      {Arg::draft, R"({"draft":{"customerName":"c","title":"t","note":"n","receivedAt":"r"}})",
       "missing field `attachmentPaths`"},
      // A wrong kind met while visiting comes before the missing-member check.
      {Arg::draft, R"({"draft":{"title":"t","note":5,"receivedAt":"r","attachmentPaths":[]}})",
       "invalid type: integer `5`, expected a string"},
      // Members are visited in byte order of their names: `category` before `title`.
      {Arg::draft, draft_text(R"("title":1,"category":2)"), "invalid type: integer `2`, expected a string"},
      // A repeated member counts once, with its last value.
      {Arg::draft, draft_text(R"("title":1,"title":"ok")"), "ok"},
      {Arg::draft, draft_text(R"("Title":1,"whatever":{"a":[]})"), "ok"},
      {Arg::draft, draft_text(R"("steps":[{"id":"s","text":"x","completed":null}])"),
       "invalid type: null, expected a boolean"},
      {Arg::draft, draft_text(R"("steps":["s"])"), "invalid type: string \"s\", expected struct TodoStep"},

      // Task input given by position.
      {Arg::draft, twelve(""), "ok"},
      {Arg::draft, R"({"draft":[null,null,null,"c","","t","n","r"]})",
       "invalid length 9, expected struct TodoDraft with 12 elements"},
      {Arg::draft, R"({"draft":[null,null,null,"c","","t","n","r",null,null,null]})",
       "invalid length 11, expected struct TodoDraft with 12 elements"},
      {Arg::draft, R"({"draft":[null,null,null,"c","","t","n","r",null,null]})",
       "invalid length 11, expected struct TodoDraft with 12 elements"},
      {Arg::draft, R"({"draft":[null,null,null,"c"]})",
       "invalid length 5, expected struct TodoDraft with 12 elements"},
      {Arg::draft, R"({"draft":[]})", "invalid length 3, expected struct TodoDraft with 12 elements"},
      {Arg::draft, twelve(",null"), "invalid length 13, expected fewer elements in array"},
      {Arg::draft, R"({"draft":[null,null,null,"c",null,"t","n","r",null,null,null,[]]})",
       "invalid type: null, expected a string"},

      // Steps.
      {Arg::steps, R"({"steps":[{"id":"a","text":"b","extra":1}]})", "ok"},
      {Arg::steps, R"({"steps":[["a","b"]]})", "ok"},
      {Arg::steps, R"({"steps":[{"text":"b"}]})", "missing field `id`"},
      {Arg::steps, R"({"steps":[{}]})", "missing field `id`"},
      {Arg::steps, R"({"steps":[["a"]]})", "invalid length 1, expected struct TodoStep with 3 elements"},
      {Arg::steps, R"({"steps":[["a","b",true,1]]})", "invalid length 4, expected fewer elements in array"},
      {Arg::steps, R"({"steps":[["a","b"],7]})", "invalid type: integer `7`, expected struct TodoStep"},

      // Status and reminder action.
      {Arg::status, R"({"status":"in_progress"})", "ok"},
      {Arg::status, R"({"status":{"completed":null}})", "ok"},
      {Arg::status, R"({"status":"In_progress"})",
       "unknown variant `In_progress`, expected one of `pending`, `in_progress`, `completed`"},
      {Arg::status, R"({"status":"in-progress"})",
       "unknown variant `in-progress`, expected one of `pending`, `in_progress`, `completed`"},
      {Arg::status, R"({"status":{"completed":true}})", "invalid type: boolean `true`, expected unit"},
      {Arg::status, R"({"status":{"completed":{}}})", "invalid type: map, expected unit"},
      {Arg::status, R"({"status":1})", "invalid type: integer `1`, expected string or map"},
      {Arg::status, R"({"status":null})", "invalid type: null, expected string or map"},
      {Arg::action, R"({"action":"snooze"})", "ok"},
      {Arg::action, R"({"action":{"snooze":null,"open":null}})",
       "invalid value: map, expected map with a single key"},
      {Arg::action, R"({"action":{}})", "invalid value: map, expected map with a single key"},
      {Arg::action, R"({"action":"later"})",
       "unknown variant `later`, expected one of `open`, `complete`, `snooze`, `ignore`, `start`"},

      // Repeat rule inside the task input.
      {Arg::draft, rule(""), "ok"},
      {Arg::draft, rule(R"("until":null)"), "ok"},
      {Arg::draft, rule(R"("until":5)"), "invalid type: integer `5`, expected a string"},
      {Arg::draft, draft_text(R"("repeat":"daily")"),
       "invalid type: string \"daily\", expected struct RepeatRule"},
      {Arg::draft, draft_text(R"("repeat":{"unit":"day"})"), "missing field `interval`"},
      {Arg::draft, draft_text(R"("repeat":{"interval":1,"anchor":"a","weekdays":[],"monthDay":1})"),
       "missing field `unit`"},
      {Arg::draft,
       draft_text(R"("repeat":{"unit":"day","interval":1,"anchor":"a","weekdays":[],"monthDay":1})"),
       "missing field `mode`"},
      {Arg::draft, rule(R"("interval":0)"), "ok"},
      {Arg::draft, rule(R"("interval":100)"), "ok"},
      {Arg::draft, rule(R"("interval":65536)"), "invalid value: integer `65536`, expected u16"},
      {Arg::draft, rule(R"("interval":-1)"), "invalid value: integer `-1`, expected u16"},
      {Arg::draft, rule(R"("interval":2.0)"), "invalid type: floating point `2.0`, expected u16"},
      {Arg::draft, rule(R"("interval":"2")"), "invalid type: string \"2\", expected u16"},
      {Arg::draft, rule(R"("weekdays":[7,7])"), "ok"},
      {Arg::draft, rule(R"("weekdays":[256])"), "invalid value: integer `256`, expected u8"},
      {Arg::draft, rule(R"("weekdays":[1.5])"), "invalid type: floating point `1.5`, expected u8"},
      {Arg::draft, rule(R"("weekdays":null)"), "invalid type: null, expected a sequence"},
      {Arg::draft, rule(R"("monthDay":"last")"), "ok"},
      {Arg::draft, rule(R"("monthDay":{"x":[1]})"), "ok"},
      {Arg::draft, rule(R"("unit":"Week")"),
       "unknown variant `Week`, expected one of `day`, `week`, `month`, `year`"},
      {Arg::draft, rule(R"("unit":{"week":null})"), "ok"},
      {Arg::draft, rule(R"("mode":"Fixed")"), "unknown variant `Fixed`, expected `fixed` or `completion`"},
      {Arg::draft, rule(R"("mode":["fixed"])"), "invalid type: sequence, expected string or map"},
      {Arg::draft, rule(R"("count":1)"),
       "unknown field `count`, expected one of `unit`, `interval`, `anchor`, `weekdays`, `monthDay`, "
       "`until`, `mode`"},
      {Arg::draft, rule(R"("Mode":"fixed")"),
       "unknown field `Mode`, expected one of `unit`, `interval`, `anchor`, `weekdays`, `monthDay`, `until`, "
       "`mode`"},
      // In byte order "anchor" comes before "count": its wrong kind is reported first.
      {Arg::draft, rule(R"("anchor":5,"count":1)"), "invalid type: integer `5`, expected a string"},
      {Arg::draft, draft_text(R"("repeat":["day",1,"a",[],15,null,"fixed"])"), "ok"},
      {Arg::draft, draft_text(R"("repeat":["day",1,"a",[],15,null])"),
       "invalid length 6, expected struct RepeatRule with 7 elements"},
      {Arg::draft, draft_text(R"("repeat":["day",1,"a",[],15,null,"fixed",1])"),
       "invalid length 8, expected fewer elements in array"},

      // Workflow stages.
      {Arg::stages, R"({"stages":[{"id":"a","name":"b"}]})", "ok"},
      {Arg::stages, R"({"stages":[{"id":"a","name":"b","icon":null,"hidden":false}]})", "ok"},
      {Arg::stages, R"({"stages":[{"id":"a","name":"b","icon":"Flag"}]})",
       "unknown variant `Flag`, expected one of `circle`, `dots`, `clock`, `flag`, `star`, `checklist`, "
       "`circle-alert`, `circle-plus`, `circle-question`, `circle-star`, `hourglass`"},
      {Arg::stages, R"({"stages":[{"id":"a","name":"b","icon":"circle_alert"}]})",
       "unknown variant `circle_alert`, expected one of `circle`, `dots`, `clock`, `flag`, `star`, "
       "`checklist`, "
       "`circle-alert`, `circle-plus`, `circle-question`, `circle-star`, `hourglass`"},
      {Arg::stages, R"({"stages":[{"id":"a","name":"b","color":"red"}]})",
       "unknown field `color`, expected one of `id`, `name`, `icon`, `hidden`"},
      {Arg::stages, R"({"stages":[{"id":"a","name":"b","hidden":null}]})",
       "invalid type: null, expected a boolean"},
      {Arg::stages, R"({"stages":[{"id":"a","name":"b","hidden":"true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {Arg::stages, R"({"stages":[{"name":"b"}]})", "missing field `id`"},
      {Arg::stages, R"({"stages":[{}]})", "missing field `id`"},
      {Arg::stages, R"({"stages":[["a","b","star"]]})", "ok"},
      {Arg::stages, R"({"stages":[["a"]]})",
       "invalid length 1, expected struct WorkflowStage with 4 elements"},
      {Arg::stages, R"({"stages":[["a","b",null,false,1]]})",
       "invalid length 5, expected fewer elements in array"},
      {Arg::stages, R"({"stages":[5]})", "invalid type: integer `5`, expected struct WorkflowStage"},
      {Arg::stages, R"({"stages":[{"id":"a","name":"b"},{"id":"a","name":"b"}]})", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.arg, c.body), c.complaint) << c.body;
  }
}

TEST(CommandArgs, WrapsTheComplaintWithKeyAndCommand) {
  auto args = json::parse_command_args(R"({"draft":{"category":null}})");
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(json::read_arg(*args, "larkwell_update_task", "draft", read_todo_draft).message(),
            "invalid args `draft` for command `larkwell_update_task`: invalid type: null, expected a string");
  EXPECT_EQ(
      json::read_arg(*args, "larkwell_create_task", "id", json::read_string).message(),
      "invalid args `id` for command `larkwell_create_task`: command larkwell_create_task missing required "
      "key id");
  EXPECT_EQ(json::invalid_args("larkwell_create_task", "draft",
                               json::bytes_payload("larkwell_create_task", "draft")),
            "invalid args `draft` for command `larkwell_create_task`: command larkwell_create_task expected "
            "a value "
            "for key draft but the IPC call used a bytes payload");

  auto optional =
      json::read_optional_arg(*args, "larkwell_update_task", "expectedUpdatedAt", json::read_string);
  ASSERT_TRUE(optional.ok());
  EXPECT_EQ(*optional, std::nullopt);
  auto with_null = json::parse_command_args(R"({"expectedUpdatedAt":null})");
  EXPECT_EQ(*json::read_optional_arg(*with_null, "c", "expectedUpdatedAt", json::read_string), std::nullopt);
  auto with_number = json::parse_command_args(R"({"expectedUpdatedAt":1})");
  EXPECT_EQ(json::read_optional_arg(*with_number, "c", "expectedUpdatedAt", json::read_string).message(),
            "invalid args `expectedUpdatedAt` for command `c`: invalid type: integer `1`, expected a string");
}

TEST(CommandArgs, ArgumentObjectIsSortedAndKeepsTheLastRepeat) {
  auto args = json::parse_command_args(R"({"b":1,"a":{"z":1,"y":2},"b":2})");
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->dump(), R"({"a":{"y":2,"z":1},"b":2})");
  EXPECT_EQ(json::argument_value((*args)["a"]).dump(), R"({"y":2,"z":1})");
  for (const char* bad : {"", "{", "{} {}", "\xEF\xBB\xBF{}"}) {
    EXPECT_FALSE(json::parse_command_args(bad).ok()) << bad;
  }
  EXPECT_TRUE(json::parse_command_args(std::string(128, '[') + std::string(128, ']')).ok());
  EXPECT_FALSE(json::parse_command_args(std::string(129, '[') + std::string(129, ']')).ok());
}

}  // namespace
}  // namespace larkwell
