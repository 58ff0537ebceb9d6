// The diagnostics ring as the pages reach it through the headless host: rendering samples, a
// failed feedback send recorded with its request id, the export through the save dialog, and the
// report a feedback ticket carries; no key or token text ever appears in them.
#include <gtest/gtest.h>

#include <algorithm>

#include "diagnostics/diagnostics_commands.h"
#include "json/reader.h"
#include "json/writer.h"
#include "kit/app_context.h"
#include "platform/headless/in_process.h"
#include "records/diagnostics_json.h"
#include "shell/program.h"
#include "test_support/official_fixture.h"
#include "test_support/sandbox.h"

namespace larkwell {
namespace {

using platform::Json;

constexpr const char* kSecretKey = "sk-diagnostics-never-9f3a";
constexpr const char* kRequestId = "5d0c2a8e-4b1f-4c3d-9e7a-112233445566";

Json sample(const char* reason, double dpr) {
  return {{"reason", reason},
          {"surface", "main"},
          {"metrics",
           {{"sampleTarget", "task-title"},
            {"dpr", dpr},
            {"fontFamily", "system"},
            {"listMaskApplied", false},
            {"fontFaceSetStatus", "loaded"},
            {"fontFaceCheck", true}}}};
}

class DiagnosticsE2E : public ::testing::Test {
 protected:
  test::OfficialFixture fx;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();

  void sign_in(const std::string& account) {
    ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
    ASSERT_TRUE(fx.service.confirm_login(account));
    ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
  }
};

TEST_F(DiagnosticsE2E, TheExportAndTheFeedbackReportHoldNoSecret) {
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  ASSERT_EQ(client.invoke("larkwell_key_save", {{"provider", "qwen"}, {"key", kSecretKey}}).status, 200);
  sign_in("acct-diag");

  EXPECT_EQ(client.invoke("larkwell_diagnostics_record_client", {{"input", sample("startup", 1.5)}}).body,
            nullptr);
  EXPECT_EQ(client.invoke("larkwell_diagnostics_record_client", {{"input", sample("startup", 16.001)}}).body,
            "诊断字段无效");

  // A send the service refuses is recorded with its request id, under the account.
  fx.service.server().script_once("/v1/larkwell/feedback", testing::ScriptedAnswer::json(500, "{}"));
  Json input = {{"requestId", kRequestId}, {"message", "导出失败"}, {"includeDiagnostics", false}};
  auto refused = client.invoke("larkwell_feedback_send", {{"accountId", "acct-diag"}, {"input", input}});
  EXPECT_EQ(refused.body, "官方服务未完成请求，请稍后重试");

  // A task that cannot be saved is recorded too; a save that closes no failure is not.
  Json draft = {{"customerName", ""},
                {"title", "报价"},
                {"note", ""},
                {"receivedAt", "2026-03-02T09:30:00.000+08:00"},
                {"attachmentPaths", {"../../etc/passwd"}}};
  EXPECT_EQ(client.invoke("larkwell_create_task", {{"draft", draft}}).text, R"("无效的附件标识")");

  const std::filesystem::path target = fx.home.root() / "export.json";
  running.app().recorded_dialogs().queue_path(target);
  auto exported = client.invoke("larkwell_diagnostics_export");
  ASSERT_EQ(exported.status, 200) << exported.text;
  EXPECT_EQ(exported.text, R"({"message":"诊断文件已保存，可自行查看或分享。"})");
  const std::string text = test::read_file(target);
  Result<diagnostics::Report> report = diagnostics::deserialize_diagnostic_report(text);
  ASSERT_TRUE(report.ok()) << report.message();
  EXPECT_NE(text.find("\"os\": \"linux\""), std::string::npos);
  EXPECT_NE(text.find("\"operation\": \"feedback-send\""), std::string::npos);
  const bool task_save_failed =
      std::any_of(report->records.begin(), report->records.end(), [](const auto& r) {
        const auto* op = std::get_if<diagnostics::OperationDetail>(&r.detail);
        return op && op->operation == OperationKind::task_save && op->stage == OperationStage::persist &&
               op->error_code == ErrorCode::unknown;
      });
  EXPECT_TRUE(task_save_failed) << text;
  EXPECT_EQ(text.find(kRequestId), std::string::npos) << "the export carries no request id";
  EXPECT_EQ(text.find(kSecretKey), std::string::npos);
  EXPECT_EQ(text.find("lat_"), std::string::npos) << "no access token";
  const auto asked = running.app().recorded_dialogs().asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().file.title, "导出本地诊断");
  EXPECT_TRUE(asked.back().file.file_name.starts_with("Larkwell-诊断-"));

  // Cancelled: null, and nothing written.
  EXPECT_EQ(client.invoke("larkwell_diagnostics_export").body, nullptr);
  // A dialog that breaks down is the choice's own failure, and nothing is written either.
  const std::string exported_text = test::read_file(target);
  running.app().recorded_dialogs().queue_broken();
  auto broken = client.invoke("larkwell_diagnostics_export");
  EXPECT_EQ(broken.status, 422);
  EXPECT_EQ(broken.body, "诊断保存位置选择未完成");
  EXPECT_EQ(test::read_file(target), exported_text);

  // The report a ticket carries keeps this account's request ids, and still no secret.
  Json with_report = {
      {"requestId", "7a1b2c3d-0000-4000-8000-00000000beef"}, {"message", ""}, {"includeDiagnostics", true}};
  auto sent = client.invoke("larkwell_feedback_send", {{"accountId", "acct-diag"}, {"input", with_report}});
  ASSERT_EQ(sent.status, 200) << sent.text;
  auto posts = fx.service.server().requests_to("/v1/larkwell/feedback");
  ASSERT_EQ(posts.size(), 2u);
  const Json body = Json::parse(posts[1].body);
  EXPECT_EQ(body["message"], "用户提交了一份诊断");
  ASSERT_TRUE(body["diagnostics"].is_object());
  EXPECT_NE(posts[1].body.find(kRequestId), std::string::npos);
  EXPECT_EQ(posts[1].body.find(kSecretKey), std::string::npos);
  EXPECT_EQ(posts[1].body.find(*posts[1].header("Authorization")), std::string::npos);

  // Only the body's own members are sorted; the report inside is written in the report's member
  // order, as the exported file is: read back and written again, it is the same text.
  Result<json::Value> ordered = json::parse_strict(posts[1].body);
  ASSERT_TRUE(ordered.ok()) << ordered.message();
  std::vector<std::string> members;
  for (const auto& member : ordered->items()) members.push_back(member.key());
  EXPECT_EQ(members,
            (std::vector<std::string>{"appVersion", "context", "diagnostics", "message", "requestId"}));
  const json::Value& carried = ordered->at("diagnostics");
  Result<diagnostics::Report> carried_report =
      diagnostics::deserialize_diagnostic_report(json::to_text(carried));
  ASSERT_TRUE(carried_report.ok()) << carried_report.message();
  EXPECT_EQ(json::to_text(carried), json::to_text(diagnostics::report_value(*carried_report)));
  EXPECT_EQ(carried.begin().key(), "schemaVersion");
  for (const json::Value& record : carried.at("records"))
    EXPECT_EQ(record.at("detail").begin().key(), "kind");
}

}  // namespace
}  // namespace larkwell
