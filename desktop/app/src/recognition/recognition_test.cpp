// Recognising the clipboard and stored screenshots into task drafts: the commands on the headless
// host with the real store, the fake official service and the fake providers; the picture a model
// is sent, the OCR text's cap and the recognition log on their own.
#include "recognition/recognition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "attachments/files.h"
#include "base/base64.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/headless/in_process.h"
#include "platform/image.h"
#include "recognition/ai_http.h"
#include "recognition/clipboard_attachments.h"
#include "recognition/recognition_busy.h"
#include "recognition/recognition_log.h"
#include "recognition/screenshot_extraction.h"
#include "shell/program.h"
#include "test_support/official_fixture.h"
#include "test_support/sandbox.h"
#include "test_support/test_pictures.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using testing::FakeProviders;
using testing::ScriptedAnswer;

constexpr const char* kExtractPath = "/v1/larkwell/extract";
constexpr const char* kOwnApiKey = "sk-recognise";

std::string noise_png(std::uint32_t w, std::uint32_t h) {
  std::mt19937 random(7);
  std::string rgba(std::size_t(w) * h * 4, '\0');
  for (char& c : rgba) c = static_cast<char>(random());
  auto png = encode_pixels_as_png(w, h, rgba);
  EXPECT_TRUE(png.ok());
  return png.ok() ? *png : "";
}

PictureSize size_of_sent(const std::string& base64) {
  std::optional<std::string> png = decode_base64(base64);
  if (!png) return {};
  auto image = platform::decode_png(*png);
  return image.ok() ? PictureSize{image->width, image->height} : PictureSize{};
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(ScreenshotForExtraction, APictureLargerThan2000IsReducedToFit) {
  struct Case {
    PictureSize in, out;
  };
  const Case cases[] = {
      {{3000, 1500}, {2000, 1000}}, {{2000, 2000}, {2000, 2000}}, {{4001, 10}, {2000, 5}},
      {{10, 4001}, {5, 2000}},      {{2001, 2001}, {2000, 2000}}, {{1, 1}, {1, 1}},
      {{30000, 1}, {2000, 1}},      {{1999, 2003}, {1996, 2000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_for_extraction(c.in), c.out) << c.in.width << "x" << c.in.height;
  }

  test::Sandbox box;
  for (const Case& c : {cases[0], cases[1], cases[2]}) {
    const fs::path file = box.path("shot.png");
    test::write_file(file, test::grey_png(c.in.width, c.in.height));
    Result<std::string> sent = encode_screenshot_for_extraction(file);
    ASSERT_TRUE(sent.ok()) << sent.message();
    EXPECT_EQ(size_of_sent(*sent), c.out) << c.in.width << "x" << c.in.height;
  }
}

TEST(ScreenshotForExtraction, WhatCannotBeSentHasItsMessage) {
  test::Sandbox box;
  auto file = [&](const std::string& name, const std::string& bytes) {
    test::write_file(box.path(name), bytes);
    return box.path(name);
  };
  // A file over 64 MiB is refused by its size alone (a sparse file costs nothing to make).
  const fs::path huge = file("huge.png", test::grey_png(2, 2));
  fs::resize_file(huge, kMaxClipboardAttachmentBytes + 1);
  fs::create_directories(box.path("folder.png"));
  struct Case {
    const char* name;
    fs::path path;
    std::string_view message;
  };
  const Case cases[] = {
      {"no file", box.path("missing.png"), "无法读取截图"},
      {"a folder", box.path("folder.png"), "无法读取截图"},
      {"over 64 MiB", huge, "图片过大"},
      {"a PDF", file("report.pdf", "%PDF-1.4 not a picture"), "图片解码失败"},
      {"a PNG cut short", file("cut.png", test::grey_png(40, 40).substr(0, 40)), "图片解码失败"},
      {"a headerless bitmap",
       file("dib.png", std::string("\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x20\0", 16) + std::string(28, '\0')),
       "图片解码失败"},
      {"over 32,000,000 pixels", file("bomb.png", test::grey_png(8001, 4000)), "图片过大"},
      {"a PNG that stays over the request's size", file("noise.png", noise_png(1400, 1400)), "图片过大"},
  };
  for (const Case& c : cases) {
    Result<std::string> sent = encode_screenshot_for_extraction(c.path);
    ASSERT_FALSE(sent.ok()) << c.name;
    EXPECT_EQ(sent.message(), c.message) << c.name;
  }
  // Just within the pixel limit the picture is decoded, reduced and sent.
  Result<std::string> largest =
      encode_screenshot_for_extraction(file("largest.png", test::grey_png(8000, 4000)));
  ASSERT_TRUE(largest.ok()) << largest.message();
  EXPECT_EQ(size_of_sent(*largest), (PictureSize{2000, 1000}));
}

TEST(OcrText, IsTrimmedAndCutAt4000Characters) {
  const std::string exact(4000, 'a');
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "字";
  std::string wide_cut;
  for (int i = 0; i < 4000; ++i) wide_cut += "字";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {" \n 明天交报告 \u3000", "明天交报告"},
      {"  " + exact + "\n", exact},
      {exact + "b", exact + "…（内容过长已截断）"},
      {wide, wide_cut + "…（内容过长已截断）"},
      {" \t ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cap_ocr_text(c.in), c.out) << c.in.substr(0, 20);
}

TEST(RecognitionLog, AppendsAndMovesAFullFileAside) {
  test::Sandbox box;
  const fs::path log = box.path("recognize.log");
  const fs::path older = box.path("recognize.log.1");
  const std::string line = "[2026-03-01 09:30:00] mode=clipboard id=- result=ai\n";

  append_recognition_log_line(log, line);
  append_recognition_log_line(log, line);
  EXPECT_EQ(test::read_file(log), line + line);
  EXPECT_FALSE(fs::exists(older));

  // A line that just fits is appended; the next one moves the file aside, replacing an older one.
  const std::string filler(kRecognitionLogLimit - line.size(), 'x');
  test::write_file(log, filler);
  test::write_file(older, "the oldest lines\n");
  append_recognition_log_line(log, line);
  EXPECT_EQ(fs::file_size(log), 1'048'576u);
  EXPECT_EQ(test::read_file(older), "the oldest lines\n");
  append_recognition_log_line(log, line);
  EXPECT_EQ(test::read_file(log), line);
  EXPECT_EQ(test::read_file(older), filler + line);

  // A log that cannot be written is skipped without a word.
  fs::create_directories(box.path("taken"));
  append_recognition_log_line(box.path("taken"), line);
  EXPECT_TRUE(fs::is_directory(box.path("taken")));
}

class RecognitionCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(running.build_result().ok()) << running.build_result().message(); }

  void put(const Json& clipboard) {
    auto answer = client.put("/host/clipboard", clipboard);
    ASSERT_EQ(answer.status, 200) << answer.text;
  }
  platform::HttpAnswer clipboard() { return client.invoke("larkwell_recognize_clipboard"); }
  platform::HttpAnswer attachment(const std::string& id) {
    return client.invoke("larkwell_recognize_attachment", {{"id", id}});
  }
  platform::HttpAnswer smart_arrange(bool enabled, const char* source) {
    return client.invoke("larkwell_set_smart_arrange",
                         {{"preferences", {{"enabled", enabled}, {"source", source}}}});
  }
  void use_official() {
    ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
    ASSERT_TRUE(home.service.confirm_login("acct-recognise"));
    ASSERT_EQ(client.invoke("larkwell_official_poll").body["status"], "confirmed");
    ASSERT_EQ(smart_arrange(true, "official").status, 200);
  }
  void use_own_key() {
    ASSERT_EQ(client.invoke("larkwell_key_save", {{"provider", "deepseek"}, {"key", kOwnApiKey}}).status,
              200);
    ASSERT_EQ(smart_arrange(true, "byok").status, 200);
  }

  fs::path data_directory() {
    auto dir = with_storage(running.app(), [](OpenStorage& s) -> Result<fs::path> { return s.app_data_dir; });
    EXPECT_TRUE(dir.ok());
    return dir.ok() ? *dir : fs::path();
  }
  std::string store(const std::string& bytes, const std::string& name) {
    auto id = with_storage(running.app(), [&](OpenStorage& s) -> Result<std::string> {
      LARKWELL_TRY(AttachmentRoot root, require_attachment_root(s));
      return save_named_attachment(root, bytes, name);
    });
    EXPECT_TRUE(id.ok()) << id.message();
    return id.ok() ? *id : "";
  }
  fs::path write_file(const std::string& name, const std::string& bytes) {
    fs::create_directories(home.home.root() / "files");
    const fs::path path = home.home.root() / "files" / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::vector<std::string> log_lines() {
    std::ifstream in(data_directory() / "logs" / "recognize.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The log lines without their time, which is checked on its own.
  std::vector<std::string> logged() {
    static const std::regex stamped(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)$)");
    std::vector<std::string> out;
    for (const std::string& line : log_lines()) {
      std::smatch m;
      out.push_back(std::regex_match(line, m, stamped) ? m[1].str() : "unstamped: " + line);
    }
    return out;
  }
  std::vector<Json> official_bodies() {
    std::vector<Json> out;
    for (const auto& r : home.service.server().requests_to(kExtractPath)) out.push_back(Json::parse(r.body));
    return out;
  }
  std::vector<Json> provider_bodies() {
    std::vector<Json> out;
    for (const auto& r : home.providers.server().requests_to(FakeProviders::kDeepSeekPath)) {
      out.push_back(Json::parse(r.body));
    }
    return out;
  }
  static bool sends_picture(const Json& body) {
    return body.dump().find("data:image/png;base64,") != std::string::npos;
  }

  test::OfficialFixture home;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();
};

TEST_F(RecognitionCommands, WithSmartArrangeOffNothingIsReadOrStored) {
  put({{"text", "明天交报告"}, {"png", encode_base64(test::grey_png(4, 4))}});
  const std::string id = store(test::grey_png(4, 4), "shot.png");
  const Json before = client.invoke("larkwell_attachment_meta").body;

  auto from_clipboard = clipboard();
  EXPECT_EQ(from_clipboard.status, 422);
  EXPECT_EQ(from_clipboard.body, "智能整理尚未开启");
  auto from_attachment = attachment(id);
  EXPECT_EQ(from_attachment.status, 422);
  EXPECT_EQ(from_attachment.body, "智能整理尚未开启");
  EXPECT_EQ(client.invoke("larkwell_attachment_meta").body, before)
      << "the clipboard's picture was not stored";
  EXPECT_EQ(logged(), (std::vector<std::string>{"mode=clipboard id=- result=error",
                                                "mode=attachment id=" + id + " result=error"}));

  // The official source without a signed-in account is refused the same way, with its reason.
  ASSERT_EQ(smart_arrange(true, "official").status, 200);
  EXPECT_EQ(clipboard().body, "请先登录 Larkwell");
  EXPECT_TRUE(official_bodies().empty());
  // The own key without a stored key.
  ASSERT_EQ(smart_arrange(true, "byok").status, 200);
  EXPECT_EQ(attachment(id).body, "请在设置中保存所选服务商的 API Key");
  EXPECT_EQ(client.invoke("larkwell_recognize_attachment", Json::object()).status, 422)
      << "the id is required";
  EXPECT_EQ(log_lines().size(), 4u) << "a refused argument starts no job";
}

TEST_F(RecognitionCommands, ASecondRecognitionIsRefusedWhileOneRuns) {
  use_official();
  put({{"text", "明天交报告"}});
  testing::LoopbackHttpsServer& server = home.service.server();
  ScriptedAnswer held = ScriptedAnswer::json(503, R"({"error":"unavailable"})");
  held.stall_before_head = true;
  server.script_once(kExtractPath, held);

  platform::HttpAnswer first;
  std::thread waiting(
      [&, other = running.client()]() mutable { first = other.invoke("larkwell_recognize_clipboard"); });
  struct Release {
    testing::LoopbackHttpsServer& server;
    std::thread& thread;
    ~Release() {
      server.release_stalls();
      if (thread.joinable()) thread.join();
    }
  } release{server, waiting};
  ASSERT_TRUE(eventually([&] { return !server.requests_to(kExtractPath).empty(); }));

  EXPECT_EQ(clipboard().body, "正在识别，请等待当前识别完成");
  EXPECT_EQ(attachment("a.png").body, "正在识别，请等待当前识别完成");
  EXPECT_EQ(client
                .invoke("larkwell_recognize_selection",
                        {{"triggerKey", "KeyQ"}, {"targetWindow", "5000"}, {"targetProcessId", 4321}})
                .body,
            "正在识别，请等待当前识别完成");
  server.release_stalls();
  waiting.join();
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.body.at("failure"), true);

  auto next = clipboard();
  ASSERT_EQ(next.status, 200) << next.text;
  EXPECT_EQ(next.body.at("kind"), "ai");
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"mode=clipboard id=- result=local", "mode=clipboard id=- result=ai"}));
}

TEST_F(RecognitionCommands, TheClipboardsContentDecidesWhatIsSent) {
  use_official();
  const fs::path report = write_file("report.pdf", "%PDF-1.4 one");
  const fs::path minutes = write_file("minutes.pdf", "%PDF-1.4 two");
  struct Case {
    const char* name;
    Json clipboard;
    const char* kind;
    std::size_t attachments;
    Json message;  // null: none
    bool extracted;
  };
  const Case cases[] = {
      {"only white space", {{"text", " \t\u3000\n"}}, "local", 0, "剪贴板中没有可整理或保存的内容", false},
      {"two copied files",
       {{"files", {report.string(), minutes.string()}}},
       "local",
       2,
       "已保留 2 个附件，暂未识别出可整理的待办内容",
       false},
      {"a file that is gone",
       {{"files", {(home.home.root() / "files" / "gone.pdf").string()}}},
       "local",
       0,
       "剪贴板内容未能完整保存：gone.pdf：文件不存在或已被移动",
       false},
      {"text beside a picture",
       {{"text", "明天交报告"}, {"png", encode_base64(test::grey_png(3, 2))}},
       "ai",
       1,
       nullptr,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.clipboard);
    const std::size_t sent = official_bodies().size();
    auto answer = clipboard();
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body.at("kind"), c.kind) << answer.text;
    EXPECT_EQ(answer.body.at("draft").at("attachmentPaths").size(), c.attachments) << answer.text;
    EXPECT_EQ(answer.body.value("message", Json()), c.message) << answer.text;
    EXPECT_FALSE(answer.body.contains("failure")) << answer.text;
    EXPECT_EQ(official_bodies().size(), sent + (c.extracted ? 1 : 0));
  }
  // Only the text went with the picture beside it.
  const Json text_body = official_bodies().back();
  EXPECT_EQ(text_body.at("text"), "明天交报告");
  EXPECT_EQ(text_body.at("kind"), "text");
  EXPECT_FALSE(text_body.contains("imageBase64s"));

  // A picture alone goes as the one screenshot, reduced to fit.
  put({{"png", encode_base64(test::grey_png(3000, 1500))}});
  auto picture = clipboard();
  ASSERT_EQ(picture.status, 200) << picture.text;
  EXPECT_EQ(picture.body.at("kind"), "ai");
  EXPECT_EQ(picture.body.at("draft").at("title"), "截图中的待办");
  const Json picture_body = official_bodies().back();
  EXPECT_EQ(picture_body.at("text"), "");
  EXPECT_EQ(picture_body.at("kind"), "ocr");
  ASSERT_EQ(picture_body.at("imageBase64s").size(), 1u);
  EXPECT_EQ(size_of_sent(picture_body.at("imageBase64s")[0]), (PictureSize{2000, 1000}));
  EXPECT_EQ(log_lines().size(), 5u);
}

TEST_F(RecognitionCommands, AFailedExtractionKeepsTheCopiedTextAsItWas) {
  use_own_key();
  home.providers.refuse_key(kOwnApiKey);
  put({{"text", "  明天交报告 \n"}});
  auto answer = clipboard();
  ASSERT_EQ(answer.status, 200) << answer.text;
  EXPECT_EQ(answer.body, Json::parse(R"({"kind":"local","draft":{"attachmentPaths":[],"customerName":null,)"
                                     R"("note":"  明天交报告 \n"},"message":")" +
                                     ai_error_message(AiError::InvalidKey) + R"(","failure":true})"));
  EXPECT_EQ(logged(), (std::vector<std::string>{"mode=clipboard id=- result=local"}));
}

TEST_F(RecognitionCommands, AStoredScreenshotOnTheOfficialRoute) {
  use_official();
  const std::string pdf = store("%PDF-1.4 not a picture", "report.pdf");
  const std::string shot = store(test::grey_png(4001, 10), "shot.png");

  auto not_a_picture = attachment(pdf);
  ASSERT_EQ(not_a_picture.status, 200) << not_a_picture.text;
  EXPECT_EQ(not_a_picture.body,
            Json({{"kind", "local"},
                  {"draft", {{"attachmentPaths", {pdf}}, {"customerName", nullptr}, {"note", nullptr}}},
                  {"message", "截图无法识别：图片解码失败，请重试或换更清晰的截图"},
                  {"failure", true}}));
  EXPECT_TRUE(official_bodies().empty()) << "nothing was sent";
  EXPECT_EQ(attachment("../outside.png").body.at("message"),
            "截图无法识别：无效的附件标识，请重试或换更清晰的截图");

  auto drafted = attachment(shot);
  ASSERT_EQ(drafted.status, 200) << drafted.text;
  EXPECT_EQ(drafted.body.at("kind"), "ai");
  EXPECT_EQ(drafted.body.at("draft").at("attachmentPaths"), Json::array({shot}));
  ASSERT_EQ(official_bodies().size(), 1u);
  EXPECT_EQ(size_of_sent(official_bodies()[0].at("imageBase64s")[0]), (PictureSize{2000, 5}));

  // A refusal to arrange a screenshot says so; for copied text the service's own words stay.
  testing::LoopbackHttpsServer& server = home.service.server();
  server.script_once(kExtractPath, ScriptedAnswer::json(422, R"({"error":"extraction_failed"})"));
  EXPECT_EQ(attachment(shot).body.at("message"), "未能从截图整理出待办，可换更清晰的截图或手动填写");
  server.script_once(kExtractPath, ScriptedAnswer::json(422, R"({"error":"extraction_failed"})"));
  put({{"text", "随便写写"}});
  auto text = clipboard();
  EXPECT_EQ(text.body.at("message"), "未能整理出待办，请检查内容后重新发起");
  EXPECT_EQ(text.body.at("draft").at("note"), "随便写写");
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "mode=attachment id=" + pdf + " result=local",
                          "mode=attachment id=../outside.png result=local",
                          "mode=attachment id=" + shot + " result=ai",
                          "mode=attachment id=" + shot + " result=local",
                          "mode=clipboard id=- result=local",
                      }));
}

TEST_F(RecognitionCommands, TheOwnKeySendsThePictureThenFallsBackToItsText) {
  use_own_key();
  const std::string shot = store(test::grey_png(40, 20), "shot.png");

  auto seen = attachment(shot);
  ASSERT_EQ(seen.status, 200) << seen.text;
  EXPECT_EQ(seen.body.at("kind"), "ai") << seen.text;
  EXPECT_EQ(seen.body.at("draft").at("title"), "截图中的待办");
  ASSERT_EQ(provider_bodies().size(), 1u);
  EXPECT_TRUE(sends_picture(provider_bodies()[0]));

  // An invalid id fails the picture and the text step alike; the second failure is shown.
  auto invalid = attachment("../outside.png");
  ASSERT_EQ(invalid.status, 200) << invalid.text;
  EXPECT_EQ(invalid.body.at("message"), "无效的附件标识");
  EXPECT_EQ(invalid.body.at("failure"), true);
  EXPECT_EQ(provider_bodies().size(), 1u);

  // The vision request fails: the picture's own text decides. This picture holds none.
  auto refuse_picture = [&] {
    home.providers.server().script_once(FakeProviders::kDeepSeekPath,
                                        ScriptedAnswer::json(503, R"({"error":{"message":"busy"}})"));
  };
  refuse_picture();
  auto blank = attachment(shot);
  ASSERT_EQ(blank.status, 200) << blank.text;
  EXPECT_EQ(blank.body.at("kind"), "local");
  EXPECT_EQ(blank.body.at("failure"), true);
  EXPECT_EQ(blank.body.at("message"), "没有可识别的文字内容") << "the picture's failure is not shown";
  EXPECT_EQ(provider_bodies().size(), 2u) << "no text, no second request";

  // This one holds two lines, which go to the text model as recognised text.
  const fs::path drawn = home.home.root() / "drawn.png";
  test::draw_text_png(drawn, "明天下午三点开会\n提交季度报告");
  const std::string written = test::read_file(drawn);
  const std::string lines = store(written, "lines.png");
  refuse_picture();
  auto read = attachment(lines);
  ASSERT_EQ(read.status, 200) << read.text;
  EXPECT_EQ(read.body.at("kind"), "ai") << read.text;
  EXPECT_EQ(read.body.at("draft").at("title"), "明天下午三点开会");
  EXPECT_EQ(read.body.at("draft").at("attachmentPaths"), Json::array({lines}));
  const std::vector<Json> bodies = provider_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_TRUE(sends_picture(bodies[2]));
  EXPECT_FALSE(sends_picture(bodies[3]));
  const std::string user = bodies[3].at("messages")[1].at("content");
  EXPECT_TRUE(user.ends_with("明天下午三点开会\n提交季度报告")) << user;
}

TEST_F(RecognitionCommands, TheLogIsTheOwnersAlone) {
  use_official();
  put({{"text", "明天交报告"}});
  ASSERT_EQ(clipboard().body.at("kind"), "ai");
  struct Case {
    fs::path path;
    fs::perms perms;
  };
  const Case cases[] = {
      {data_directory() / "logs", fs::perms::owner_all},
      {data_directory() / "logs" / "recognize.log", fs::perms::owner_read | fs::perms::owner_write}};
  for (const Case& c : cases) EXPECT_EQ(fs::status(c.path).permissions(), c.perms) << c.path;
}

TEST_F(RecognitionCommands, TheLogLineNamesModeIdAndKindAfterTheLocalTime) {
  use_official();
  put({{"text", "明天交报告"}});
  ASSERT_EQ(clipboard().body.at("kind"), "ai");
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] mode=clipboard id=- result=ai)")))
      << lines[0];

  // A log that cannot be written changes nothing else.
  fs::remove_all(data_directory() / "logs");
  std::ofstream(data_directory() / "logs") << "not a folder";
  auto again = clipboard();
  ASSERT_EQ(again.status, 200) << again.text;
  EXPECT_EQ(again.body.at("kind"), "ai");
}

}  // namespace
}  // namespace larkwell
