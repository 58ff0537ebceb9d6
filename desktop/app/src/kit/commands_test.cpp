#include "kit/commands.h"

#include <gtest/gtest.h>

#include "json/read.h"

namespace larkwell {
namespace {

using platform::Args;

platform::InvokeRequest request(Args args) {
  platform::InvokeRequest r;
  r.command = "larkwell_selection_resize";
  r.args = std::move(args);
  return r;
}

std::string prefix(const char* key) {
  return std::string("invalid args `") + key + "` for command `larkwell_selection_resize`: ";
}

TEST(ArgReader, UnsignedIntegersTakeOnlyWholeNonNegativeLiterals) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> value;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"epoch":0})", 0, nullptr},
      {R"({"epoch":18446744073709551615})", 18446744073709551615ull, nullptr},
      {R"({"epoch":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"epoch":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {R"({"epoch":"3"})", std::nullopt, "invalid type: string \"3\", expected u64"},
      {R"({"epoch":null})", std::nullopt, "invalid type: null, expected u64"},
      {R"({})", std::nullopt, "command larkwell_selection_resize missing required key epoch"},
  };
  for (const Case& c : cases) {
    auto r = request(Args::parse(c.json));
    auto v = ArgReader(r).required("epoch", json::read_u64);
    if (c.value) {
      ASSERT_TRUE(v.ok()) << c.json;
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v.ok()) << c.json;
      EXPECT_EQ(v.message(), prefix("epoch") + c.reason) << c.json;
    }
  }
}

TEST(ArgReader, OptionalKindsTreatNullLikeAbsence) {
  auto r = request(Args::parse(R"({"a":null,"b":true,"c":"x","d":1})"));
  ArgReader args(r);
  EXPECT_EQ(*args.optional("a", json::read_bool), std::nullopt);
  EXPECT_EQ(*args.optional("missing", json::read_bool), std::nullopt);
  EXPECT_EQ(*args.optional("b", json::read_bool), true);
  EXPECT_EQ(*args.optional_text("c"), "x");
  EXPECT_EQ(args.optional_text("d").message(), prefix("d") + "invalid type: integer `1`, expected a string");
  EXPECT_EQ(args.boolean("a").message(), prefix("a") + "invalid type: null, expected a boolean");
  EXPECT_EQ(*args.required("d", json::read_f64), 1.0);
}

TEST(ArgReader, ABytesPayloadHasNoKeys) {
  auto r = request(nullptr);
  r.bytes = "raw";
  EXPECT_EQ(ArgReader(r).text("width").message(), prefix("width") +
                                                      "command larkwell_selection_resize expected a value "
                                                      "for key width but the IPC call used a bytes payload");
}

TEST(ArgReader, AWindowLabelThatNamesNoWindowIsRefused) {
  auto r = request(Args::object());
  r.window = "gone";
  EXPECT_EQ(ArgReader(r).window().message(), "current webview is not a WebviewWindow");
}

}  // namespace
}  // namespace larkwell
