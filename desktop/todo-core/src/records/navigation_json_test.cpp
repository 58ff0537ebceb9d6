#include "records/navigation_json.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace larkwell {
namespace {

TEST(NavigationJson, SnapshotTexts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: refused
  };
  const Case cases[] = {
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{}})",
       R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"todoTabHidden":[]})"},
      {R"({"version":3,"workflowSyncVersion":null,"todoTabOrder":[],"todoTabLabels":{}})",
       R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"todoTabHidden":[]})"},
      {R"({"version":3,"workflowSyncVersion":4294967295,"todoTabOrder":[],"todoTabLabels":{}})",
       R"({"workflowSyncVersion":4294967295,"version":3,"todoTabOrder":[],"todoTabLabels":{},"todoTabHidden":[]})"},
      {R"({"todoSortOrder":"added","quickDueOptions":[{"label":"明天","days":1},["昨天",-1]],"todoTabHidden":["b","a"],)"
       R"("todoTabLabels":{"today":"今日","pending":"待办"},"todoTabOrder":["today","pending"],"extra":{"x":[1,{"y":null}]},)"
       R"("workflow":{"revision":2,"stages":[{"id":"p","name":"待处理","icon":{"flag":{}}}]},"version":18446744073709551615,)"
       R"("workflowSyncVersion":1})",
       R"({"workflowSyncVersion":1,"version":18446744073709551615,"workflow":{"revision":2,"stages":[{"id":"p","name":"待处理","icon":"flag"}]},)"
       R"("todoTabOrder":["today","pending"],"todoTabLabels":{"pending":"待办","today":"今日"},"todoTabHidden":["a","b"],)"
       R"("quickDueOptions":[{"label":"明天","days":1},{"label":"昨天","days":-1}],"todoSortOrder":"added"})"},
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"workflow":null,"quickDueOptions":null,"todoSortOrder":null})",
       R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"todoTabHidden":[]})"},
      {R"({"version":3,"workflowSyncVersion":4294967296,"todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"({"version":3,"workflowSyncVersion":-1,"todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"({"version":3,"workflowSyncVersion":null,"workflowSyncVersion":null,"todoTabOrder":[],"todoTabLabels":{}})",
       nullptr},
      {R"({"version":3,"version":3,"todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"({"version":-3,"todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"({"version":3.5,"todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"({"version":"3","todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"({"version":null,"todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"([3,null,null,[],{},[],null,null])", nullptr},
      {R"({"version":3,"todoTabLabels":{}})", nullptr},
      {R"({"version":3,"todoTabOrder":[]})", nullptr},
      {R"({"version":3,"todoTabOrder":[],"todoTabOrder":[],"todoTabLabels":{}})", nullptr},
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"todoTabHidden":null})", nullptr},
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{"a":1}})", nullptr},
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"extra":[1,)", nullptr},
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"workflow":{"revision":1}})", nullptr},
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"workflow":{"revision":1,"revision":1,"stages":[]}})",
       nullptr},
      {R"({"version":3,"todoTabOrder":[],"todoTabLabels":{},"quickDueOptions":[{"label":"x","days":2147483648}]})",
       nullptr},
  };
  for (const Case& c : cases) {
    auto read = parse_snapshot(c.text);
    if (!c.written) {
      EXPECT_FALSE(read.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.message();
    json::Writer out;
    write_snapshot(out, *read);
    EXPECT_EQ(out.text(), c.written) << c.text;
    auto again = parse_snapshot(out.text());
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(*again, *read);
  }
}

TEST(NavigationJson, MissingVersionIsReportedFirst) {
  auto read = parse_snapshot(R"({"todoTabLabels":{}})");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.message().rfind("missing field `version`", 0), 0u) << read.message();
  read = parse_snapshot(R"({"version":1,"todoTabLabels":{}})");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.message().rfind("missing field `todoTabOrder`", 0), 0u) << read.message();
  read = parse_snapshot(R"({"version":1})");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.message().rfind("missing field `todoTabOrder`", 0), 0u) << read.message();
  read = parse_snapshot(R"([3,[],{}])");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("expected struct Snapshot"), std::string::npos) << read.message();
}

TEST(NavigationJson, BaselineTexts) {
  const std::string snapshot = R"({"version":3,"todoTabOrder":["today"],"todoTabLabels":{}})";
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"origin":"https://api.example.com/","accountId":"acc","snapshot":)" + snapshot + "}", true},
      {R"({"snapshot":)" + snapshot + R"(,"accountId":"acc","origin":"https://api.example.com/"})", true},
      {R"(["https://api.example.com/","acc",)" + snapshot + "]", true},
      {R"(["https://api.example.com/","acc"])", false},
      {R"({"origin":"o","accountId":"acc","snapshot":)" + snapshot + R"(,"note":1})", false},
      {R"({"origin":"o","origin":"o","accountId":"acc","snapshot":)" + snapshot + "}", false},
      {R"({"origin":"o","accountId":"acc","snapshot":{"version":3,"todoTabOrder":[]}})", false},
      {R"({"origin":"o","accountId":"acc"})", false},
      {R"({"origin":"o","accountId":"acc","snapshot":)" + snapshot + "} x", false},
  };
  for (const Case& c : cases) {
    auto read = parse_baseline(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
  }
  auto missing_labels =
      parse_baseline(R"({"origin":"o","accountId":"acc","snapshot":{"version":3,"todoTabOrder":[]}})");
  ASSERT_FALSE(missing_labels.ok());
  EXPECT_EQ(missing_labels.message().rfind("missing field `todoTabLabels`", 0), 0u)
      << missing_labels.message();
  auto unknown = parse_baseline(R"({"origin":"o","extra":1})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(
      unknown.message().rfind("unknown field `extra`, expected one of `origin`, `accountId`, `snapshot`", 0),
      0u)
      << unknown.message();
}

TEST(NavigationJson, BaselineWritesCompactlyAndReadsBack) {
  Baseline baseline{"https://api.example.com/", "acc-1",
                    Snapshot{1, 7,
                             Navigation{WorkflowDefinition{0, {{"pending", "待处理", std::nullopt, true}}},
                                        {"today", "pending"},
                                        {{"today", "今天\n"}},
                                        {"completed"},
                                        std::vector<QuickDueSetting>{{"明天", 1}},
                                        "due"}}};
  const std::string written = write_baseline_json(baseline);
  EXPECT_EQ(
      written,
      R"({"origin":"https://api.example.com/","accountId":"acc-1","snapshot":{"workflowSyncVersion":1,"version":7,)"
      R"("workflow":{"revision":0,"stages":[{"id":"pending","name":"待处理","hidden":true}]},)"
      R"("todoTabOrder":["today","pending"],"todoTabLabels":{"today":"今天\n"},"todoTabHidden":["completed"],)"
      R"("quickDueOptions":[{"label":"明天","days":1}],"todoSortOrder":"due"}})");
  auto read = parse_baseline(written);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, baseline);
  EXPECT_EQ(write_baseline_json(*read), written);
}

TEST(NavigationJson, NavigationValueOrdersMembersByName) {
  Navigation navigation{
      std::nullopt, {"today"}, {{"b", "B"}, {"a", "A"}}, {}, std::vector<QuickDueSetting>{{"x", -1}},
      std::nullopt};
  EXPECT_EQ(
      json::to_text(navigation_to_value(navigation)),
      R"({"quickDueOptions":[{"days":-1,"label":"x"}],"todoTabHidden":[],"todoTabLabels":{"a":"A","b":"B"},)"
      R"("todoTabOrder":["today"]})");
  EXPECT_EQ(json::to_text(quick_due_setting_to_value({"明天", 1})), R"({"days":1,"label":"明天"})");
}

TEST(NavigationJson, NavigationFieldIndex) {
  struct Case {
    const char* key;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {R"("workflow")", 0},
      {R"("quickDueOptions")", 4},
      {R"("todoSortOrder")", 5},
      {R"("QuickDueOptions")", 6},
      {"9", 6},
      {"3", 3},
      {"-1", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    auto index = deserialize_navigation_field(*json::parse_strict(c.key));
    EXPECT_EQ(index.ok(), c.index.has_value()) << c.key;
    if (index.ok() && c.index) {
      EXPECT_EQ(*index, *c.index) << c.key;
    }
  }
}

}  // namespace
}  // namespace larkwell
