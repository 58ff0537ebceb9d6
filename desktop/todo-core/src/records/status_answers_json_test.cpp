#include "records/status_answers_json.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace larkwell {
namespace {

TEST(StatusAnswers, AreByteExactWithEveryMemberWritten) {
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      // No release found: `release` is null, never left out.
      {encode_update_status({"0.2.17", "stable", "automatic", false, std::nullopt}),
       R"({"currentVersion":"0.2.17","channel":"stable","installationMode":"automatic","available":false,"release":null})"},
      {encode_update_status(
           {"0.2.17", "beta", "automatic", true, UpdateRelease{"0.3.0", "修复\n\"提醒\"", "2024-06-01"}}),
       R"({"currentVersion":"0.2.17","channel":"beta","installationMode":"automatic","available":true,)"
       R"("release":{"version":"0.3.0","releaseNotes":"修复\n\"提醒\"","publishedAt":"2024-06-01"}})"},
      {encode_selection_shortcut_status({std::nullopt, false, std::nullopt}),
       R"({"shortcut":null,"active":false,"error":null})"},
      {encode_selection_shortcut_status({"Ctrl+Alt+Q", false, "快捷键已被其他程序占用"}),
       R"({"shortcut":"Ctrl+Alt+Q","active":false,"error":"快捷键已被其他程序占用"})"},
      {encode_semantic_search_status(
           {false, false, false, "failed", "按意思搜索暂时停用，请使用普通关键词搜索"}),
       R"({"available":false,"modelReady":false,"engineLoaded":false,"prepareState":"failed",)"
       R"("prepareReason":"按意思搜索暂时停用，请使用普通关键词搜索"})"},
      {encode_semantic_search_status({true, true, false, "ready", ""}),
       R"({"available":true,"modelReady":true,"engineLoaded":false,"prepareState":"ready","prepareReason":""})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.written, c.expected);
    EXPECT_TRUE(json::parse_strict(c.written).ok()) << c.written;
  }
}

}  // namespace
}  // namespace larkwell
