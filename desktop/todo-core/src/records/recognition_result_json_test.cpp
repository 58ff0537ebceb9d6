#include "records/recognition_result_json.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace larkwell {
namespace {

AiDraft full_ai_draft() {
  return {"回电话",           {"a.png", "b.pdf"}, "王总",
          "报价\"第二版\"\n", "2024-03-01",       "2024-03-08T18:00:00+08:00"};
}

TEST(DraftResult, VariantsAreByteExactAndLeaveOutOnlyTheirOptionalMembers) {
  struct Case {
    RecognitionResult result;
    std::string text;
  };
  const Case cases[] = {
      // An AI draft without a message has exactly `kind` and `draft`.
      {AiRecognition{AiDraft{"回电话", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                     std::nullopt},
       R"({"kind":"ai","draft":{"customerName":null,"title":"回电话","note":null,"receivedAt":null,"dueAt":null,)"
       R"("attachmentPaths":[]}})"},
      {AiRecognition{full_ai_draft(), "接收日期需核对；完成日期需核对"},
       R"({"kind":"ai","draft":{"customerName":"王总","title":"回电话","note":"报价\"第二版\"\n",)"
       R"("receivedAt":"2024-03-01","dueAt":"2024-03-08T18:00:00+08:00","attachmentPaths":["a.png","b.pdf"]},)"
       R"("message":"接收日期需核对；完成日期需核对"})"},
      // A screenshot whose extraction found nothing.
      {LocalRecognition{RecognitionDraft{{"0b6f.png"}, std::nullopt, std::nullopt}, "未读出文字，请手动填写",
                        std::nullopt},
       R"({"kind":"local","draft":{"attachmentPaths":["0b6f.png"],"customerName":null,"note":null},)"
       R"("message":"未读出文字，请手动填写"})"},
      {LocalRecognition{RecognitionDraft{{}, "客户", "长文字"}, "请提供不超过 12000 字的任务文字", true},
       R"({"kind":"local","draft":{"attachmentPaths":[],"customerName":"客户","note":"长文字"},)"
       R"("message":"请提供不超过 12000 字的任务文字","failure":true})"},
      {LocalRecognition{RecognitionDraft{}, "m", false},
       R"({"kind":"local","draft":{"attachmentPaths":[],"customerName":null,"note":null},"message":"m","failure":false})"},
      {EmptyRecognition{"剪贴板里没有内容"}, R"({"kind":"empty","message":"剪贴板里没有内容"})"},
  };
  for (const Case& c : cases) {
    const std::string text = encode_draft_result(c.result);
    EXPECT_EQ(text, c.text);
    // The value form holds the same members; written out, they come in name order.
    auto parsed = json::parse_strict(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(json::to_text(draft_result_to_value(c.result)), json::to_text(json::SortedValue(*parsed)))
        << text;
  }
}

TEST(DraftResult, ValueFormIsSortedByName) {
  EXPECT_EQ(
      json::to_text(draft_result_to_value(AiRecognition{full_ai_draft(), "m"})),
      R"({"draft":{"attachmentPaths":["a.png","b.pdf"],"customerName":"王总","dueAt":"2024-03-08T18:00:00+08:00",)"
      R"("note":"报价\"第二版\"\n","receivedAt":"2024-03-01","title":"回电话"},"kind":"ai","message":"m"})");
  EXPECT_EQ(
      json::to_text(
          draft_result_to_value(LocalRecognition{RecognitionDraft{{"x"}, "c", std::nullopt}, "m", true})),
      R"({"draft":{"attachmentPaths":["x"],"customerName":"c","note":null},"failure":true,"kind":"local","message":"m"})");
  EXPECT_EQ(draft_result_to_value(EmptyRecognition{"m"})["kind"], "empty");
  EXPECT_EQ(draft_warning_text(DateWarning::InvalidReceivedDate), "InvalidReceivedDate");
  EXPECT_EQ(draft_warning_text(DateWarning::InvalidDueDate), "InvalidDueDate");
}

TEST(DraftWarnings, TheMessagesNameEachWarningOnceReceivedFirst) {
  using W = DateWarning;
  using Texts = std::vector<std::string_view>;
  struct Case {
    std::vector<W> warnings;
    Texts messages;
  };
  const Case cases[] = {
      {{}, {}},
      {{W::InvalidDueDate}, {"完成日期需核对"}},
      {{W::InvalidDueDate, W::InvalidReceivedDate, W::InvalidDueDate}, {"接收日期需核对", "完成日期需核对"}},
      {{W::InvalidReceivedDate, W::InvalidReceivedDate}, {"接收日期需核对"}},
  };
  for (const Case& c : cases) EXPECT_EQ(draft_warning_messages(c.warnings), c.messages);
}

}  // namespace
}  // namespace larkwell
