#include "records/sync_answers_json.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace larkwell {
namespace {

TEST(SyncAnswers, StatusAndReportAreByteExact) {
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {encode_sync_status({true, 0, std::nullopt}), R"({"enabled":true,"pendingPush":0,"lastPushAt":null})"},
      {encode_sync_status({false, 18446744073709551615u, "2024-05-01T08:00:00.000Z"}),
       R"({"enabled":false,"pendingPush":18446744073709551615,"lastPushAt":"2024-05-01T08:00:00.000Z"})"},
      // A run without warnings still writes the four warnings, as null.
      {encode_sync_report({3, 1, 7, 6, 2, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
       R"({"pushed":3,"conflicts":1,"pulled":7,"appliedRemote":6,"skipped":2,"navigationChanged":false,)"
       R"("navigationWarning":null,"stepsWarning":null,"repeatWarning":null,"pushWarning":null})"},
      {encode_sync_report({0, 0, 0, 0, 0, true, "导航\"未同步\"\n", "步骤未同步", "\\重复", "过大：长备注"}),
       R"({"pushed":0,"conflicts":0,"pulled":0,"appliedRemote":0,"skipped":0,"navigationChanged":true,)"
       R"("navigationWarning":"导航\"未同步\"\n","stepsWarning":"步骤未同步","repeatWarning":"\\重复",)"
       R"("pushWarning":"过大：长备注"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.written, c.expected);
    EXPECT_TRUE(json::parse_strict(c.written).ok()) << c.written;
  }
}

}  // namespace
}  // namespace larkwell
