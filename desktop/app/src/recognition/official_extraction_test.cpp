#include "recognition/official_extraction.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/test_support/repeat_text.h"
#include "records/extraction_answer_json.h"
#include "secrets/secret_store.h"
#include "test_support/official_fixture.h"

namespace larkwell {
namespace {

using PlainJson = nlohmann::json;
using testing::ScriptedAnswer;

ExtractionContext extraction_context_at(const char* now, bool from_ocr = false) {
  return ExtractionContext{*parse_rfc3339_offset(now), from_ocr};
}

using testing::repeat;

class ExtractionTest : public ::testing::Test {
 protected:
  ExtractionTest() { account = fx.sign_in("acct-1"); }

  test::OfficialFixture fx;
  testing::LoopbackHttpsServer& server = fx.service.server();
  OfficialServiceState state;
  Credentials account;
  const ExtractionContext context = extraction_context_at("2026-03-01T09:30:00.250+08:00");

  OfficialClient client(std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    OfficialClient c = fx.client(timeout);
    c.diagnostics = fx.sink;
    return c;
  }
  Result<std::vector<ExtractedDraft>> run(
      std::string_view text, bool batch = false,
      const std::optional<std::vector<std::string>>& images = std::nullopt,
      std::chrono::milliseconds timeout = std::chrono::seconds(40), const ExtractionContext* with = nullptr) {
    auto slots = state.slots.lock();
    return run_official_extraction(client(timeout), (*slots)->pending_extraction, text,
                                   with ? *with : context, images, batch);
  }
  std::vector<PlainJson> bodies(const std::string& path = "/v1/larkwell/extract") {
    std::vector<PlainJson> out;
    for (const auto& r : server.requests_to(path)) out.push_back(PlainJson::parse(r.body));
    return out;
  }
  std::string stored_record() {
    auto text = read_secret(fx.secrets(), "official-extraction");
    return text.ok() && *text ? **text : std::string();
  }
};

TEST_F(ExtractionTest, OneTaskFromTextThroughTheService) {
  Result<ExtractedDraft> draft = official_extract_capture(state, fx.data_directory(), "  给王总回电话\n明天 ",
                                                          context, std::nullopt, fx.sink);
  ASSERT_TRUE(draft.ok()) << draft.message();
  EXPECT_EQ(draft->title, "给王总回电话");
  auto sent = server.requests_to("/v1/larkwell/extract");
  ASSERT_EQ(sent.size(), 1u);
  const PlainJson body = PlainJson::parse(sent[0].body);
  EXPECT_EQ(sent[0].body,
            R"({"context":{"now":"2026-03-01T09:30:00.250+08:00"},"kind":"text","requestId":")" +
                body["requestId"].get<std::string>() + R"(","text":"  给王总回电话\n明天 "})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + account.access_token);
  EXPECT_EQ(stored_record(), "");
  const std::string id = body["requestId"];
  using R = test::RecordedOperation;
  const auto E = OperationKind::official_extract;
  EXPECT_EQ(fx.sink->records(), (std::vector<R>{
                                    {E, OperationStage::prepare, std::nullopt, std::nullopt, std::nullopt},
                                    {E, OperationStage::prepare, std::nullopt, std::nullopt, "acct-1"},
                                    {E, OperationStage::persist, std::nullopt, id, "acct-1"},
                                    {E, OperationStage::prepare, std::nullopt, std::nullopt, std::nullopt},
                                    {E, OperationStage::request, std::nullopt, id, "acct-1"},
                                    {E, OperationStage::parse, std::nullopt, id, "acct-1"},
                                    {E, OperationStage::persist, std::nullopt, id, "acct-1"},
                                }));
}

TEST_F(ExtractionTest, PicturesAndTheInputCheck) {
  const ExtractionContext ocr = extraction_context_at("2026-03-01T09:30:00+08:00", true);
  Result<ExtractedDraft> picture = official_extract_capture(
      state, fx.data_directory(), "", ocr, std::vector<std::string>{"AAAA", "BBBB"}, nullptr);
  ASSERT_TRUE(picture.ok()) << picture.message();
  EXPECT_EQ(picture->title, "截图中的待办");
  PlainJson body = bodies().back();
  EXPECT_EQ(body["imageBase64s"], PlainJson::array({"AAAA", "BBBB"}));
  EXPECT_EQ(body["kind"], "ocr");
  EXPECT_EQ(body["text"], "");

  ASSERT_TRUE(
      official_extract_capture(state, fx.data_directory(), "x", context, std::vector<std::string>{}, nullptr)
          .ok());
  EXPECT_EQ(bodies().back()["imageBase64s"], PlainJson::array());

  const std::string refused = "请提供不超过 12000 字的任务文字";
  const std::size_t sent = server.requests_to("/v1/larkwell/extract").size();
  EXPECT_EQ(
      official_extract_capture(state, fx.data_directory(), " \n\xE3\x80\x80", context, std::nullopt, nullptr)
          .message(),
      refused);
  EXPECT_EQ(
      official_extract_capture(state, fx.data_directory(), " ", context, std::vector<std::string>{}, nullptr)
          .message(),
      refused);
  EXPECT_EQ(official_extract_capture(state, fx.data_directory(), repeat("字", 12001), context, std::nullopt,
                                     nullptr)
                .message(),
            refused);
  EXPECT_EQ(server.requests_to("/v1/larkwell/extract").size(), sent);
  EXPECT_TRUE(official_extract_capture(state, fx.data_directory(), repeat("字", 12000), context, std::nullopt,
                                       nullptr)
                  .ok());
}

TEST_F(ExtractionTest, AnUnsettledRequestIsSentAgainWithItsIdAndTime) {
  ScriptedAnswer silent = ScriptedAnswer::json(200, "{}");
  silent.stall_before_head = true;
  server.script_once("/v1/larkwell/extract", silent);
  EXPECT_EQ(run("交报告", false, std::nullopt, std::chrono::milliseconds(1500)).message(),
            "官方服务响应超时，请稍后重试");
  const std::string record = stored_record();
  ASSERT_FALSE(record.empty());
  const PlainJson first = bodies()[0];
  EXPECT_EQ(record, R"({"batch":false,"base":")" + fx.client().base_text +
                        R"(","account_id":"acct-1","request_id":")" + first["requestId"].get<std::string>() +
                        R"(","text":"交报告","now":"2026-03-01T09:30:00.250+08:00","kind":"text"})");

  // The service answers the same request as busy, then breaks off: the record stays each time.
  server.script_once("/v1/larkwell/extract", ScriptedAnswer::json(409, R"({"error":"request_in_progress"})"));
  EXPECT_EQ(run("交报告").message(), "请求状态已改变，请稍后重试");
  ScriptedAnswer broken = ScriptedAnswer::json(200, R"({"task":)");
  broken.declared_length = 100;
  server.script_once("/v1/larkwell/extract", broken);
  EXPECT_EQ(run("交报告").message(), "官方服务响应未完成，请稍后重试");
  server.script_once("/v1/larkwell/extract", ScriptedAnswer::json(200, R"({"task":{"title":"x"}})"));
  EXPECT_EQ(run("交报告").message(), "官方服务返回格式无效");
  EXPECT_EQ(stored_record(), record);

  // Minutes later, after a restart (the memory slot is gone): the same id and time go out again.
  state.slots.lock().value()->pending_extraction.reset();
  const ExtractionContext later = extraction_context_at("2026-03-01T09:45:00+08:00");
  Result<std::vector<ExtractedDraft>> done =
      run("交报告", false, std::nullopt, std::chrono::seconds(40), &later);
  ASSERT_TRUE(done.ok()) << done.message();
  std::vector<PlainJson> all = bodies();
  ASSERT_EQ(all.size(), 5u);
  for (const PlainJson& body : all) {
    EXPECT_EQ(body["requestId"], first["requestId"]);
    EXPECT_EQ(body["context"]["now"], "2026-03-01T09:30:00.250+08:00");
  }
  EXPECT_EQ(stored_record(), "");

  // Other content is a new request with a new id.
  server.script_once("/v1/larkwell/extract", ScriptedAnswer::json(409, R"({"error":"request_in_progress"})"));
  (void)run("交报告。");
  EXPECT_NE(bodies().back()["requestId"], first["requestId"]);
  EXPECT_NE(stored_record(), "");
}

TEST_F(ExtractionTest, ASettledFailureRemovesTheRecord) {
  server.script_once("/v1/larkwell/extract", ScriptedAnswer::json(401, R"({"error":"request_in_progress"})"));
  EXPECT_EQ(run("交报告").message(), "登录已失效，请重新登录");
  EXPECT_EQ(stored_record(), "");
  server.script_once("/v1/larkwell/extract", ScriptedAnswer::json(422, R"({"error":"extraction_failed"})"));
  EXPECT_EQ(run("交报告").message(), "未能整理出待办，请检查内容后重新发起");
  EXPECT_EQ(stored_record(), "");
  auto records = fx.sink->records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().stage, OperationStage::persist);
}

TEST_F(ExtractionTest, AStoredRecordThatCannotBeTrustedStopsEveryExtraction) {
  const std::string base = fx.client().base_text;
  auto record = [&](const std::string& members) {
    return R"({"base":")" + base + R"(","account_id":"acct-1",)" + members + "}";
  };
  const std::string id = R"("request_id":"0c5b2a4e-3f0a-4b8e-9d7c-1a2b3c4d5e6f")";
  struct Case {
    std::string stored;
    const char* message;
  };
  const Case cases[] = {
      {"not json", "待恢复的整理记录无效"},
      {record(id + R"(,"text":"a","now":"2026-03-01T09:00:00+08:00","kind":"OCR")"), "待恢复的整理来源无效"},
      {record(id + R"(,"text":"a","now":"yesterday","kind":"text")"), "待恢复的整理日期无效"},
      {record(R"("request_id":"42","text":"a","now":"2026-03-01T09:00:00+08:00","kind":"text")"),
       "待恢复的整理记录无效"},
      {record(id + R"(,"text":")" + repeat("a", 12001) +
              R"(","now":"2026-03-01T09:00:00+08:00","kind":"text")"),
       "待恢复的整理记录无效"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_secret(fx.secrets(), "official-extraction", c.stored).ok());
    state.slots.lock().value()->pending_extraction.reset();
    EXPECT_EQ(run("a").message(), c.message) << c.stored.substr(0, 80);
    EXPECT_EQ(stored_record(), c.stored);
  }
  EXPECT_TRUE(server.requests_to("/v1/larkwell/extract").empty());

  // Without `batch` the record is a single one, and it is sent again as it stands.
  ASSERT_TRUE(write_secret(fx.secrets(), "official-extraction",
                           record(id + R"(,"text":"a","now":"2026-03-01T09:00:00+08:00","kind":"text")"))
                  .ok());
  ASSERT_TRUE(run("a").ok());
  EXPECT_EQ(bodies().back()["requestId"], "0c5b2a4e-3f0a-4b8e-9d7c-1a2b3c4d5e6f");
  EXPECT_EQ(bodies().back()["context"]["now"], "2026-03-01T09:00:00+08:00");

  // Another account's record is neither sent nor reported; the next one replaces it.
  const std::string foreign = R"({"base":")" + base + R"(","account_id":"acct-9",)" + id +
                              R"(,"text":"a","now":"2026-03-01T09:00:00+08:00","kind":"text"})";
  ASSERT_TRUE(write_secret(fx.secrets(), "official-extraction", foreign).ok());
  server.script_once("/v1/larkwell/extract", ScriptedAnswer::json(503, "{}"));
  (void)run("a");
  EXPECT_NE(bodies().back()["requestId"], "0c5b2a4e-3f0a-4b8e-9d7c-1a2b3c4d5e6f");
  EXPECT_NE(stored_record(), foreign);
}

TEST_F(ExtractionTest, BatchAnswers) {
  auto tasks = [](int count, const char* task) {
    PlainJson list = PlainJson::array();
    for (int i = 0; i < count; ++i) list.push_back(PlainJson::parse(task));
    return PlainJson{{"warnings", PlainJson::array()}, {"tasks", list}};
  };
  const char* titled =
      R"({"title":" 事项 ","customerName":"客户","warnings":["invalid_due_date"],"dueAt":"周五"})";
  fx.service.script_extraction("extract-batch", tasks(20, titled));
  Result<std::vector<ExtractedDraft>> twenty = run("a", true);
  ASSERT_TRUE(twenty.ok()) << twenty.message();
  ASSERT_EQ(twenty->size(), 20u);
  EXPECT_EQ(
      (*twenty)[0],
      (ExtractedDraft{{DateWarning::InvalidDueDate}, "客户", "事项", std::nullopt, std::nullopt, "周五"}));
  EXPECT_EQ(bodies("/v1/larkwell/extract-batch").back()["kind"], "text");

  fx.service.script_extraction("extract-batch", tasks(21, titled));
  EXPECT_EQ(run("b", true).message(), "整理结果过多，请缩小选区");
  EXPECT_EQ(stored_record(), "");  // a refused answer is not sent again
  fx.service.script_extraction("extract-batch", tasks(0, titled));
  EXPECT_TRUE(run("c", true).value().empty());
  fx.service.script_extraction("extract-batch",
                               PlainJson{{"warnings", PlainJson::array()}, {"title", "one"}});
  EXPECT_EQ(run("d", true).message(), "整理服务尚未支持多条待办，请稍后重试");
  fx.service.script_extraction("extract-batch", tasks(2, R"({"note":"只有备注","warnings":[]})"));
  Result<std::vector<ExtractedDraft>> untitled = run("e", true);
  EXPECT_EQ(untitled.message(), "没有识别到待办任务");
  EXPECT_TRUE(untitled.failed_as(kNothingArranged));
  EXPECT_EQ(official_extract_selection(state, fx.data_directory(), " ", context).message(),
            "没有可识别的文字内容");
}

TEST(ExtractionMapping, TasksBecomeDrafts) {
  extraction::Task note_only;
  note_only.title = "  ";
  note_only.customer_name = "客户";
  note_only.note = " 备注 ";
  note_only.received_at = "";
  EXPECT_EQ(map_extracted_tasks({note_only}, false).value(),
            (std::vector<ExtractedDraft>{{{}, std::nullopt, std::nullopt, "备注", "", std::nullopt}}));
  EXPECT_EQ(map_extracted_tasks({note_only}, true).message(), "没有识别到待办任务");
  EXPECT_TRUE(map_extracted_tasks({note_only}, true).failed_as(kNothingArranged));
  extraction::Task empty;
  empty.note = " ";
  EXPECT_EQ(map_extracted_tasks({empty}, false).message(), "没有识别到待办任务");
  EXPECT_TRUE(map_extracted_tasks({empty}, false).failed_as(kNothingArranged));
  EXPECT_EQ(collect_extraction_date_warnings(
                {"invalid_due_date", "unknown", "invalid_due_date", "invalid_received_date"}),
            (std::vector<DateWarning>{DateWarning::InvalidDueDate, DateWarning::InvalidDueDate,
                                      DateWarning::InvalidReceivedDate}));
}

}  // namespace
}  // namespace larkwell
