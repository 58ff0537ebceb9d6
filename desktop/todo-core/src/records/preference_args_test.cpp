// The selection-capture and smart-arrange preference arguments as their commands read them.

#include "records/preference_args.h"

#include <gtest/gtest.h>

#include "json/command_args.h"

namespace larkwell {
namespace {

constexpr const char* kSelectionCommand = "larkwell_selection_preferences";
constexpr const char* kSmartCommand = "larkwell_set_smart_arrange";

// "ok", "none" or the complaint without the "invalid args ..." wrapper.
std::string selection(const std::string& body, SelectionCapturePreferences* out = nullptr) {
  auto args = json::parse_command_args(body);
  EXPECT_TRUE(args.ok()) << body;
  auto read =
      json::read_optional_arg(*args, kSelectionCommand, "preferences", read_selection_capture_preferences);
  if (!read.ok()) {
    const std::string prefix =
        std::string("invalid args `preferences` for command `") + kSelectionCommand + "`: ";
    EXPECT_EQ(read.message().rfind(prefix, 0), 0u) << read.message();
    return read.message().substr(prefix.size());
  }
  if (!*read) return "none";
  if (out) *out = **read;
  return "ok";
}

std::string smart(const std::string& body, SmartArrangePreferences* out = nullptr) {
  auto args = json::parse_command_args(body);
  EXPECT_TRUE(args.ok()) << body;
  auto read = json::read_arg(*args, kSmartCommand, "preferences", read_smart_arrange_preferences);
  if (!read.ok()) {
    const std::string prefix =
        std::string("invalid args `preferences` for command `") + kSmartCommand + "`: ";
    EXPECT_EQ(read.message().rfind(prefix, 0), 0u) << read.message();
    return read.message().substr(prefix.size());
  }
  if (out) *out = *read;
  return "ok";
}

TEST(PreferenceArgs, SelectionCaptureComplaints) {
  struct Case {
    const char* body;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({})", "none"},
      {R"({"preferences":null})", "none"},
      {R"({"preferences":{}})", "ok"},
      {R"({"preferences":[]})", "ok"},
      {R"({"preferences":{"enabled":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"preferences":{"enabled":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"preferences":{"excludedApps":null}})", "invalid type: null, expected a sequence"},
      {R"({"preferences":{"excludedApps":["a",3]}})", "invalid type: integer `3`, expected a string"},
      {R"({"preferences":{"enabled":true,"excludedApps":[],"actions":[],"overlay":true}})",
       "unknown field `overlay`, expected one of `enabled`, `excludedApps`, `actions`"},
      {R"({"preferences":{"actions":[{"id":"copy"}]}})", "missing field `visible`"},
      {R"({"preferences":{"actions":[{}]}})", "missing field `id`"},
      {R"({"preferences":{"actions":[{"id":"copy","visible":true,"x":1}]}})",
       "unknown field `x`, expected `id` or `visible`"},
      {R"({"preferences":{"actions":[{"id":"Copy","visible":true}]}})",
       "unknown variant `Copy`, expected one of `generate`, `copy`, `readAloud`, `translate`, `append`"},
      {R"({"preferences":{"actions":[{"id":{"copy":null},"visible":true}]}})", "ok"},
      {R"({"preferences":{"actions":[{"id":{"copy":1},"visible":true}]}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"preferences":{"actions":[{"id":{},"visible":true}]}})",
       "invalid value: map, expected map with a single key"},
      {R"({"preferences":{"actions":[{"id":3,"visible":true}]}})",
       "invalid type: integer `3`, expected string or map"},
      {R"({"preferences":{"actions":[3]}})",
       "invalid type: integer `3`, expected struct SelectionActionItem"},
      {R"({"preferences":{"actions":[["copy"]]}})",
       "invalid length 1, expected struct SelectionActionItem with 2 elements"},
      {R"({"preferences":{"actions":[["copy",true,1]]}})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"preferences":[true,[],[],1]})", "invalid length 4, expected fewer elements in array"},
      {R"({"preferences":5})", "invalid type: integer `5`, expected struct SelectionCapturePreferences"},
      // Members are examined in byte order of their names: actions before enabled.
      {R"({"preferences":{"enabled":1,"actions":[3]}})",
       "invalid type: integer `3`, expected struct SelectionActionItem"},
      {R"({"preferences":{"actions":[{"visible":1,"id":"x"}]}})",
       "unknown variant `x`, expected one of `generate`, `copy`, `readAloud`, `translate`, `append`"},
      {R"({"preferences":{"actions":[{"visible":1}]}})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) EXPECT_EQ(selection(c.body), c.outcome) << c.body;
}

TEST(PreferenceArgs, SelectionCaptureDefaultsAndExactLists) {
  SelectionCapturePreferences p;
  ASSERT_EQ(selection(R"({"preferences":{"enabled":true}})", &p), "ok");
  EXPECT_EQ(p, (SelectionCapturePreferences{true, {}, default_selection_actions()}));

  ASSERT_EQ(selection(R"({"preferences":[true]})", &p), "ok");
  EXPECT_EQ(p, (SelectionCapturePreferences{true, {}, default_selection_actions()}));

  ASSERT_EQ(selection(R"({"preferences":[false,[" Code.EXE "],[["copy",false]]]})", &p), "ok");
  EXPECT_EQ(p, (SelectionCapturePreferences{false, {" Code.EXE "}, {{SelectionAction::copy, false}}}));

  ASSERT_EQ(selection(R"({"preferences":{"excludedApps":["a","a"],"actions":[]}})", &p), "ok");
  EXPECT_EQ(p.excluded_apps, (std::vector<std::string>{"a", "a"}));
  EXPECT_TRUE(p.actions.empty());

  // A repeated member counts once, with its last value.
  ASSERT_EQ(selection(R"({"preferences":{"enabled":1,"enabled":true}})", &p), "ok");
  EXPECT_TRUE(p.enabled);
}

TEST(PreferenceArgs, SmartArrange) {
  struct Case {
    const char* body;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({"preferences":{"enabled":true,"source":"byok"}})", "ok"},
      {R"({"preferences":[true,"byok"]})", "ok"},
      {R"({"preferences":{"enabled":false,"source":{"official":null}}})", "ok"},
      {R"({"preferences":{"enabled":true}})", "missing field `source`"},
      {R"({"preferences":{}})", "missing field `enabled`"},
      {R"({"preferences":{"enabled":true,"source":"Official"}})",
       "unknown variant `Official`, expected `official` or `byok`"},
      {R"({"preferences":{"enabled":true,"source":"own"}})",
       "unknown variant `own`, expected `official` or `byok`"},
      {R"({"preferences":{"enabled":true,"source":0}})", "invalid type: integer `0`, expected string or map"},
      {R"({"preferences":{"enabled":true,"source":{}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"preferences":{"enabled":"false","source":"byok"}})",
       "invalid type: string \"false\", expected a boolean"},
      {R"({"preferences":{"enabled":true,"source":"byok","x":1}})",
       "unknown field `x`, expected `enabled` or `source`"},
      {R"({"preferences":[true,"byok",1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"preferences":[true]})",
       "invalid length 1, expected struct SmartArrangePreferences with 2 elements"},
      {R"({"preferences":[]})", "invalid length 0, expected struct SmartArrangePreferences with 2 elements"},
      {R"({"preferences":null})", "invalid type: null, expected struct SmartArrangePreferences"},
      {R"({"preferences":{"enabled":1,"source":"x"}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"preferences":{"source":"x"}})", "unknown variant `x`, expected `official` or `byok`"},
      {R"({})", "command larkwell_set_smart_arrange missing required key preferences"},
  };
  for (const Case& c : cases) EXPECT_EQ(smart(c.body), c.outcome) << c.body;
  SmartArrangePreferences p;
  ASSERT_EQ(smart(R"({"preferences":[true,"byok"]})", &p), "ok");
  EXPECT_EQ(p, (SmartArrangePreferences{true, SmartArrangeSource::byok}));
}

}  // namespace
}  // namespace larkwell
