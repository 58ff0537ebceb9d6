#include <gtest/gtest.h>

#include "records/category_order.h"
#include "records/name_set_json.h"
#include "records/selection_capture_json.h"
#include "records/smart_arrange_json.h"
#include "records/string_list_json.h"

namespace larkwell {
namespace {

TEST(SmartArrangeJson, Texts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: must not read
  };
  const Case cases[] = {
      {R"({"enabled":true,"source":"byok"})", R"({"enabled":true,"source":"byok"})"},
      {R"({"source":{"byok":null},"enabled":false})", R"({"enabled":false,"source":"byok"})"},
      {R"([true,"official"])", R"({"enabled":true,"source":"official"})"},
      {R"({"enabled":true})", nullptr},
      {R"({"source":"official"})", nullptr},
      {R"({"enabled":true,"source":"official","extra":1})", nullptr},
      {R"({"enabled":true,"source":"Official"})", nullptr},
      {R"({"enabled":null,"source":"official"})", nullptr},
      {R"([true])", nullptr},
      {R"([true,"official",1])", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto preferences = parse_smart_arrange_preferences_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(preferences.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(preferences.ok()) << c.text << ": " << preferences.message();
    std::string out;
    serialize_smart_arrange_preferences(*preferences, out);
    EXPECT_EQ(out, c.written);
  }
}

constexpr const char* kDefaultSelection =
    R"({"enabled":false,"excludedApps":[],"actions":[{"id":"generate","visible":true},{"id":"copy","visible":true},)"
    R"({"id":"readAloud","visible":true},{"id":"translate","visible":true},{"id":"append","visible":true}]})";

TEST(SelectionCaptureJson, Texts) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: must not read
  };
  const Case cases[] = {
      {"{}", kDefaultSelection},
      {"[]", kDefaultSelection},
      {" { } ", kDefaultSelection},
      {kDefaultSelection, kDefaultSelection},
      // Lists are kept exactly as given; the store checks them when saving.
      {R"({"enabled":true,"excludedApps":["b.exe","a.exe","b.exe"],"actions":[{"id":"copy","visible":false},["copy",true]]})",
       R"({"enabled":true,"excludedApps":["b.exe","a.exe","b.exe"],"actions":[{"id":"copy","visible":false},{"id":"copy","visible":true}]})"},
      {R"([true,["x"]])",
       R"({"enabled":true,"excludedApps":["x"],"actions":[{"id":"generate","visible":true},{"id":"copy","visible":true},)"
       R"({"id":"readAloud","visible":true},{"id":"translate","visible":true},{"id":"append","visible":true}]})"},
      {R"({"actions":[{"id":"readaloud","visible":true}]})", nullptr},
      {R"({"actions":[{"id":"copy"}]})", nullptr},
      {R"({"actions":[{"id":"copy","visible":true,"x":1}]})", nullptr},
      {R"({"actions":null})", nullptr},
      {R"({"excludedApps":null})", nullptr},
      {R"({"excludedApps":[1]})", nullptr},
      {R"({"enabled":false,"enabled":false})", nullptr},
      {R"({"other":1})", nullptr},
      {R"([false,[],[],1])", nullptr},
  };
  for (const Case& c : cases) {
    auto preferences = parse_selection_capture_preferences_json(c.text);
    if (!c.written) {
      EXPECT_FALSE(preferences.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(preferences.ok()) << c.text << ": " << preferences.message();
    std::string out;
    serialize_selection_capture_preferences(*preferences, out);
    EXPECT_EQ(out, c.written);
  }
  auto unknown =
      parse_selection_capture_preferences_json(R"({"actions":[{"id":"readaloud","visible":true}]})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(
      unknown.message().rfind("unknown variant `readaloud`, expected one of `generate`, `copy`, `readAloud`, "
                              "`translate`, `append`",
                              0),
      0u)
      << unknown.message();
}

TEST(NameSetJson, RepeatsCollapseAndOrderIsNotKept) {
  auto names = parse_name_set_json(R"(["工作","学习","工作"])");
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, (NameSet{"学习", "工作"}));
  std::string out;
  serialize_name_set(*names, out);
  auto again = parse_name_set_json(out);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *names);
  for (const char* bad : {"", "null", "{}", "[1]", R"(["a",])", R"(["a"] x)"}) {
    EXPECT_FALSE(parse_name_set_json(bad).ok()) << bad;
  }
}

TEST(CategoryOrder, ListedCategoriesComeFirstInListOrder) {
  auto order = parse_category_order_json(R"( ["学习","工作","学习"] )");
  ASSERT_TRUE(order.ok());
  EXPECT_EQ(*order, (CategoryOrder{"学习", "工作", "学习"}));  // repeats kept
  EXPECT_FALSE(parse_category_order_json(R"(["a"],)").ok());
  EXPECT_FALSE(parse_category_order_json("null").ok());

  std::vector<std::string> built = {"生活", "工作", "其他", "学习"};
  sort_by_category_order(built, *order, [](const std::string& name) { return name; });
  EXPECT_EQ(built, (std::vector<std::string>{"学习", "工作", "生活", "其他"}));

  std::vector<std::string> unchanged = {"b", "a"};
  sort_by_category_order(unchanged, {}, [](const std::string& name) { return name; });
  EXPECT_EQ(unchanged, (std::vector<std::string>{"b", "a"}));
}

TEST(CategoryOrder, PositionsIgnoreLetterCaseBeyondAscii) {
  struct Case {
    CategoryOrder order;
    const char* name;
    std::size_t position;
  };
  const Case cases[] = {
      {{"Ä"}, "ä", 0},
      {{"WORK", "work"}, "Work", 0},
      // The capital sigma at the end lower-cases to the final form only.
      {{"x", "\u039f\u0394\u039f\u03a3"}, "\u03bf\u03b4\u03bf\u03c2", 1},
      {{"x", "\u039f\u0394\u039f\u03a3"}, "\u03bf\u03b4\u03bf\u03c3", unlisted_category_position},
      {{"İ"}, "i\u0307", 0},                      // no Turkish rules: İ becomes i with a combining dot
      {{" a"}, "a", unlisted_category_position},  // no trimming
      {{}, "a", unlisted_category_position},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(category_order_position(c.order, c.name), c.position) << c.name;
  }
}

}  // namespace
}  // namespace larkwell
