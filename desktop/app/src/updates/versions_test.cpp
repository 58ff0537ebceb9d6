#include "updates/versions.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(ReleaseVersion, AcceptsOnlyThreePlainNumbers) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"0.2.17", true},
      {"0.0.0", true},
      {"4294967295.0.0", true},
      {"4294967296.0.0", false},
      {"0.2", false},
      {"0.2.17.1", false},
      {"v0.2.17", false},
      {"0.02.17", false},
      {"0.2.17-beta", false},
      {" 0.2.17", false},
      {"0.2.17 ", false},
      {"0..17", false},
      {"", false},
      {"1.0.0+build", false},
      {"10.20.30", true},
  };
  for (const Case& c : cases) {
    auto v = parse_release_version(c.text);
    EXPECT_EQ(v.ok(), c.ok) << c.text;
    if (!v) {
      EXPECT_EQ(v.message(), "版本号格式无效") << c.text;
    }
  }
  EXPECT_EQ(*parse_release_version("4294967295.1.2"), (ReleaseVersion{4294967295u, 1, 2}));
}

TEST(ReleaseVersion, ComparesAsNumbers) {
  EXPECT_TRUE(*is_newer_release("0.10.0", "0.9.9"));
  EXPECT_TRUE(*is_newer_release("1.0.0", "0.99.99"));
  EXPECT_FALSE(*is_newer_release("0.2.17", "0.2.17"));
  EXPECT_FALSE(*is_newer_release("0.2.16", "0.2.17"));
  EXPECT_EQ(is_newer_release("0.2.18-rc1", "0.2.17").message(), "版本号格式无效");
  EXPECT_EQ(is_newer_release("0.2.18", "x").message(), "版本号格式无效");
}

TEST(Webview2Version, NeedsFourPartsAndComparesPartByPart) {
  EXPECT_EQ(parse_webview2_version("120.0.2210.91"), (Webview2Version{120, 0, 2210, 91}));
  EXPECT_EQ(parse_webview2_version("120.00.0002210.091"), (Webview2Version{120, 0, 2210, 91}));
  EXPECT_FALSE(parse_webview2_version("120.0.2210"));
  EXPECT_FALSE(parse_webview2_version("120.0.2210.91.1"));
  EXPECT_FALSE(parse_webview2_version("120.0.2210.4294967296"));
  EXPECT_FALSE(parse_webview2_version("120.0.2210.a"));
  EXPECT_LT(*parse_webview2_version("120.0.2210.90"), *parse_webview2_version("120.0.2210.91"));
  EXPECT_LT(*parse_webview2_version("119.9.9999.99"), *parse_webview2_version("120.0.0.0"));
}

}  // namespace
}  // namespace larkwell
