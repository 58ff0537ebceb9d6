// The capture shortcut's recognition: the result rule for every extraction outcome, and the command
// on the headless host with the text selected in the program in front, through the fake official
// service.

#include "capture_shortcut/recognize_selection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/headless/in_process.h"
#include "recognition/recognition_busy.h"
#include "records/recognition_result_json.h"
#include "shell/program.h"
#include "test_support/official_fixture.h"

namespace larkwell::capture {
namespace {

using platform::Json;

TEST(RecognitionResult, EachOutcomeGivesItsKindDraftAndMessage) {
  const RecognitionDraft text_draft{{}, std::nullopt, "复制的文字"};
  const RecognitionDraft two_files{{"a.png", "b.pdf"}, std::nullopt, std::nullopt};
  ExtractedDraft titled;
  titled.title = "\u3000 回电话 ";
  titled.customer_name = "王总";
  titled.warnings = {DateWarning::InvalidDueDate, DateWarning::InvalidReceivedDate,
                     DateWarning::InvalidDueDate};
  ExtractedDraft untitled;
  untitled.title = "  ";
  untitled.customer_name = "李四";
  untitled.note = "要点";
  ExtractedDraft plain;
  plain.title = "开会";

  struct Case {
    const char* name;
    RecognitionDraft draft;
    ExtractionOutcome outcome;
    std::optional<std::string> notice;
    RecognitionResult want;
  };
  const Case cases[] = {
      {"no draft, no notice", two_files, std::monostate{}, std::nullopt,
       LocalRecognition{two_files, "未读出文字，请手动填写", std::nullopt}},
      {"no draft with a notice", two_files, std::monostate{}, "剪贴板提示",
       LocalRecognition{two_files, "剪贴板提示", std::nullopt}},
      {"nothing arranged with two attachments and a notice", two_files,
       fail(kNothingArranged, "没有识别到待办任务"), "提示",
       LocalRecognition{two_files, "已保留 2 个附件，暂未识别出可整理的待办内容；提示", std::nullopt}},
      {"nothing arranged without attachments", text_draft, fail(kNothingArranged, "没有识别到待办任务"),
       std::nullopt, LocalRecognition{text_draft, "没有识别到待办任务", std::nullopt}},
      // What an answer held is told by the failure's kind, whatever a message from elsewhere says.
      {"the same text from elsewhere is a failure", two_files, fail("没有识别到待办任务"), std::nullopt,
       LocalRecognition{two_files, "没有识别到待办任务", true}},
      {"an extraction error keeps the text", text_draft, fail("请提供不超过 12000 字的任务文字"),
       std::nullopt, LocalRecognition{text_draft, "请提供不超过 12000 字的任务文字", true}},
      {"a blank title gives the extracted notes", two_files, untitled, "提示",
       LocalRecognition{{{"a.png", "b.pdf"}, "李四", "要点"},
                        "提示；已读取内容，暂未识别出可整理的待办内容；关键信息已填入备注",
                        std::nullopt}},
      {"a title with warnings, once each and in order", text_draft, titled, std::nullopt,
       AiRecognition{{"回电话", {}, "王总", std::nullopt, std::nullopt, std::nullopt},
                     "接收日期需核对；完成日期需核对"}},
      {"a notice goes before the warnings", two_files, titled, "提示",
       AiRecognition{{"回电话", {"a.png", "b.pdf"}, "王总", std::nullopt, std::nullopt, std::nullopt},
                     "提示；接收日期需核对；完成日期需核对"}},
      {"no warnings and no notice: no message", text_draft, plain, std::nullopt,
       AiRecognition{{"开会", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_draft_result(build_recognition_result(c.draft, c.outcome, c.notice)),
              encode_draft_result(c.want))
        << c.name;
  }

  EXPECT_EQ(selection_fallback_draft(
                "智能整理尚未开启",
                ClipboardCapture{"明天开会", {}, std::nullopt, "原剪贴板恢复失败，请检查当前剪贴板内容"}),
            (RecognitionResult{LocalRecognition{{{}, std::nullopt, "明天开会"},
                                                "智能整理尚未开启；原剪贴板恢复失败，请检查当前剪贴板内容；选"
                                                "中内容已带入待办草稿，请检查并保存，或稍后重试智能整理",
                                                true}}));
}

class RecognizeSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(running.build_result().ok()) << running.build_result().message(); }

  platform::HttpAnswer recognize(Json args) {
    return client.invoke("larkwell_recognize_selection", std::move(args));
  }
  void front(const std::string& selection, std::uint64_t window = 5000, int pid = 4321) {
    ASSERT_EQ(client
                  .put("/host/foreground",
                       {{"app", "gedit"}, {"pid", pid}, {"window", window}, {"selection", selection}})
                  .status,
              200);
  }
  static Json target(Json window = "5000", Json pid = 4321) {
    return {{"triggerKey", "KeyQ"}, {"targetWindow", std::move(window)}, {"targetProcessId", std::move(pid)}};
  }

  test::OfficialFixture home;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();
};

TEST_F(RecognizeSelectionTest, TheTargetIsCheckedBeforeAnythingIsCopied) {
  front("明天下午三点开会");
  struct Case {
    Json args;
    int status;
    Json body;
  };
  const Case cases[] = {
      {target("0"), 422, "没有记录到按下快捷键时的选区窗口，请重新选择后重试"},
      {target(""), 422, "没有记录到按下快捷键时的选区窗口，请重新选择后重试"},
      {target(nullptr), 422, "没有记录到按下快捷键时的选区窗口，请重新选择后重试"},
      {target("12 3"), 422, "没有记录到按下快捷键时的选区窗口，请重新选择后重试"},
      {target("5000", 0), 422, "没有记录到选区所属程序，请重新选择后重试"},
      {target("5000", nullptr), 422, "没有记录到选区所属程序，请重新选择后重试"},
      {target("+5001"), 422, "按下快捷键后当前程序已切换，未复制内容，请重新选择后重试"},
      {target("5001", static_cast<int>(::getpid())), 422, "请先切换到要整理内容的程序，再按快捷键"},
      {target("5000", 4322), 422, "选区所在程序已关闭或发生变化，请重新选择后重试"},
  };
  for (const Case& c : cases) {
    auto answer = recognize(c.args);
    EXPECT_EQ(answer.status, c.status) << c.args.dump();
    EXPECT_EQ(answer.body, c.body) << c.args.dump();
  }
  // A number where a text belongs is the framework's argument error.
  EXPECT_EQ(recognize(target(5000)).status, 422);
  EXPECT_EQ(recognize({{"targetWindow", "5000"}, {"targetProcessId", 4321}}).status, 422);

  std::shared_ptr<RecognitionBusyGuard> other = RecognitionBusyGuard::take();
  ASSERT_TRUE(other);
  EXPECT_EQ(recognize(target()).body, "正在识别，请等待当前识别完成");
}

TEST_F(RecognizeSelectionTest, TheSelectedTextBecomesADraftOrComesBackWhenArrangingCannotStart) {
  front("明天下午三点开会");
  // Smart arrange is off: the text is kept as the draft's note.
  auto off = recognize(target());
  ASSERT_EQ(off.status, 200) << off.text;
  EXPECT_EQ(
      off.body,
      Json::parse(
          R"({"kind":"local","draft":{"attachmentPaths":[],"customerName":null,"note":"明天下午三点开会"},)"
          R"("message":"智能整理尚未开启；选中内容已带入待办草稿，请检查并保存，或稍后重试智能整理","failure":true})"));

  ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
  ASSERT_TRUE(home.service.confirm_login("acct-shortcut"));
  ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  ASSERT_EQ(client
                .invoke("larkwell_set_smart_arrange",
                        {{"preferences", {{"enabled", true}, {"source", "official"}}}})
                .status,
            200);
  auto drafted = recognize(target());
  ASSERT_EQ(drafted.status, 200) << drafted.text;
  EXPECT_EQ(drafted.body.at("kind"), "ai") << drafted.text;
  EXPECT_EQ(drafted.body.at("draft").at("title"), "明天下午三点开会");
  EXPECT_EQ(drafted.body.at("draft").at("attachmentPaths"), Json::array());

  // Nothing selected in front, and the program copies nothing at Ctrl+C.
  front("   ");
  EXPECT_EQ(recognize(target()).body, "没有检测到新复制的内容，请先选中文字或图片");

  // Nothing selected, but the program copies at Ctrl+C: the draft is made of that, and the clipboard
  // is what it was before.
  ASSERT_EQ(client.put("/host/clipboard", {{"text", "用户自己的剪贴板"}}).status, 200);
  ASSERT_EQ(client
                .put("/host/foreground",
                     {{"app", "gedit"}, {"pid", 4321}, {"window", 5000}, {"copies", "后天上午交报告"}})
                .status,
            200);
  auto copied = recognize(target());
  ASSERT_EQ(copied.status, 200) << copied.text;
  EXPECT_EQ(copied.body.at("draft").at("title"), "后天上午交报告") << copied.text;
  EXPECT_EQ(running.app().clipboard().read_text().value, "用户自己的剪贴板");
}

TEST_F(RecognizeSelectionTest, EveryCallThatReachesTheJobIsLoggedAndTheOfficialStatusIsAsked) {
  front("明天下午三点开会");
  EXPECT_EQ(recognize(target("0")).status, 422);
  ASSERT_EQ(recognize(target()).status, 200);
  EXPECT_EQ(recognize(target("5000", 4322)).status, 422);

  // The official source with nobody signed in: the text comes back with the reason.
  ASSERT_EQ(client
                .invoke("larkwell_set_smart_arrange",
                        {{"preferences", {{"enabled", true}, {"source", "official"}}}})
                .status,
            200);
  auto signed_out = recognize(target());
  ASSERT_EQ(signed_out.status, 200) << signed_out.text;
  EXPECT_EQ(signed_out.body.at("message"),
            "请先登录 Larkwell；选中内容已带入待办草稿，请检查并保存，或稍后重试智能整理");
  EXPECT_EQ(signed_out.body.at("draft").at("note"), "明天下午三点开会");
  EXPECT_TRUE(home.service.server().requests_to("/v1/larkwell/extract").empty());

  auto folder = with_storage(running.app(),
                             [](OpenStorage& s) -> Result<std::filesystem::path> { return s.app_data_dir; });
  ASSERT_TRUE(folder.ok());
  std::ifstream log(*folder / "logs" / "recognize.log");
  std::vector<std::string> kinds;
  for (std::string line; std::getline(log, line);) kinds.push_back(line.substr(line.find("] ") + 2));
  EXPECT_EQ(kinds, (std::vector<std::string>{"mode=selection-shortcut id=- result=local",
                                             "mode=selection-shortcut id=- result=error",
                                             "mode=selection-shortcut id=- result=local"}));
}

}  // namespace
}  // namespace larkwell::capture
