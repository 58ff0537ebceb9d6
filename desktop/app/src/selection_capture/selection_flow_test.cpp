// The whole select-to-capture flow on the headless host: the simulated worker reports what the
// user selected, and the pages' commands drive the toolbar, the card and the store.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "base/uuid.h"
#include "kit/app_context.h"
#include "platform/headless/in_process.h"
#include "recognition/recognition_busy.h"
#include "selection_worker/protocol.h"
#include "shell/program.h"
#include "test_support/official_fixture.h"
#include "test_support/platform_test_env.h"

namespace larkwell {
namespace {

using platform::Json;
using selection::Capture;
using selection::Event;

constexpr const char* kFlowText = "今天下午三点给王总回电话";

Json preferences(bool enabled, Json excluded = Json::array()) {
  Json actions = Json::array();
  for (const char* id : {"generate", "copy", "readAloud", "translate", "append"}) {
    actions.push_back({{"id", id}, {"visible", true}});
  }
  return {{"enabled", enabled}, {"excludedApps", std::move(excluded)}, {"actions", std::move(actions)}};
}

Json flow_draft(const char* title) {
  return {{"customerName", "王总"},
          {"title", title},
          {"note", ""},
          {"receivedAt", "2026-03-02T09:00:00.000+08:00"},
          {"attachmentPaths", Json::array()}};
}

// What the pages do through the headless host, over `Home` (a private home, or one with the
// official service beside it).
template <class Home>
class SelectionFlow : public ::testing::Test {
 protected:
  Json snapshot(const char* window = "main") {
    return client.invoke("larkwell_selection_snapshot", {}, window).body;
  }
  Json worker() { return client.get("/host/worker").body; }
  Json window(const std::string& label) { return platform::test::window_record(client, label); }
  void deliver(const Event& event) {
    ASSERT_EQ(client.post("/host/worker-event", {{"line", selection::encode_event(event)}}).status, 200);
  }
  std::uint64_t epoch() {
    const Json s = snapshot();
    return s.at("epoch").get<std::uint64_t>();
  }

  // Capture on, the worker ready, a press and a selection of `text` in `app`.
  Json select(std::uint64_t id, std::string app = "gedit", std::string text = kFlowText) {
    const std::uint64_t e = epoch();
    deliver(Event::pointer(e, id));
    Capture capture;
    capture.id = id;
    capture.text = std::move(text);
    capture.app = std::move(app);
    capture.rect = {300, 400, 700, 420};
    deliver(Event::selection(e, capture));
    return {{"epoch", e}, {"id", id}};
  }

  void enable(Json excluded = Json::array()) {
    auto answer =
        client.invoke("larkwell_selection_preferences", {{"preferences", preferences(true, excluded)}});
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    deliver(Event::simple(selection::EventKind::ready, epoch()));
  }

  // The toolbar measured by its page and shown.
  void present(const Json& ref) {
    Json resize = ref;
    resize["width"] = 300;
    resize["height"] = 50;
    ASSERT_EQ(client.invoke("larkwell_selection_resize", resize, "selection-toolbar").status, 200);
    auto shown = client.invoke("larkwell_selection_present", ref, "selection-toolbar");
    ASSERT_EQ(shown.status, 200) << shown.body.dump();
  }

  // The card opened for `action` from the toolbar.
  void open_card(const Json& ref, const char* action) {
    Json open = ref;
    open["action"] = action;
    auto opened = client.invoke("larkwell_selection_open", open, "selection-toolbar");
    ASSERT_EQ(opened.status, 200) << opened.body.dump();
  }

  Home home;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();
};

using SelectionFlowTest = SelectionFlow<platform::test::TempHome>;

TEST_F(SelectionFlowTest, TheFirstStartSwitchesOffAndTheSnapshotShowsTheDefaults) {
  const Json s = snapshot();
  EXPECT_EQ(s.at("epoch"), 1);
  EXPECT_TRUE(s.at("capture").is_null());
  EXPECT_EQ(s.at("mode"), "quiet");
  EXPECT_EQ(s.at("pinned"), false);
  EXPECT_EQ(s.at("status"), "");
  EXPECT_EQ(s.at("maxHeight"), 624);
  EXPECT_EQ(s.at("maxWidth"), 620);
  EXPECT_TRUE(s.at("receipt").is_null());
  EXPECT_TRUE(s.at("speech").is_null());
  EXPECT_EQ(worker().at("running"), false);
  EXPECT_EQ(client.invoke("larkwell_selection_pin", {{"pinned", true}}, "selection-toolbar").body,
            "此窗口不能执行划词操作");
}

TEST_F(SelectionFlowTest, ASelectionShowsTheToolbarBesideItAndSavingMakesTheTask) {
  enable();
  const Json w = worker();
  EXPECT_EQ(w.at("running"), true);
  EXPECT_EQ(w.at("epoch"), epoch());
  EXPECT_EQ(w.at("controls").back(), Json::parse(R"({"paused":false,"excluded_apps":[]})"));
  EXPECT_EQ(snapshot().at("status"), "划词按钮已开启");

  const Json ref = select(5);
  Json s = snapshot("selection-toolbar");
  EXPECT_EQ(s.at("mode"), "toolbar");
  EXPECT_EQ(s.at("capture").at("text"), kFlowText);
  EXPECT_EQ(s.at("capture").at("rect"), Json::parse("[300,400,700,420]"));
  Json toolbar = window("selection-toolbar");
  EXPECT_EQ(toolbar.at("visible"), false) << "laid out hidden until its page has measured it";

  EXPECT_EQ(client.invoke("larkwell_selection_present", ref, "selection-toolbar").body, "选区已失效");
  present(ref);
  toolbar = window("selection-toolbar");
  EXPECT_EQ(toolbar.at("visible"), true);
  // 300 x 50 less the 12-pixel frame, above the selection at the 8-pixel margin, frame added back.
  EXPECT_EQ(toolbar.at("position"), (Json{{"x", 288}, {"y", 354}})) << toolbar.dump();
  EXPECT_EQ(toolbar.at("size"), (Json{{"width", 300}, {"height", 50}})) << toolbar.dump();

  Json open = ref;
  open["action"] = "generate";
  ASSERT_EQ(client.invoke("larkwell_selection_open", open, "selection-toolbar").status, 200);
  EXPECT_EQ(snapshot().at("mode"), "generate");
  EXPECT_EQ(window("selection-card").at("visible"), true);
  EXPECT_EQ(window("selection-toolbar").at("visible"), false);
  EXPECT_EQ(worker().at("controls").back().at("paused"), true) << "no new selections while the card is open";

  Json save = ref;
  save["drafts"] = Json::array({flow_draft(kFlowText)});
  auto saved = client.invoke("larkwell_selection_save", save, "selection-card");
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_EQ(saved.body.size(), 1u);
  auto tasks = client.invoke("larkwell_list_tasks").body;
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("title"), kFlowText);

  s = snapshot();
  EXPECT_EQ(s.at("mode"), "quiet");
  EXPECT_TRUE(s.at("capture").is_null());
  EXPECT_EQ(s.at("receipt").at("text"), "已添加成功");
  EXPECT_EQ(window("selection-card").at("visible"), false);
  EXPECT_EQ(worker().at("controls").back().at("paused"), false);
  // The receipt notice goes to the bottom right of the work area.
  const Json receipt = {{"id", s.at("receipt").at("id")}, {"width", 200}, {"height", 60}};
  ASSERT_EQ(client.invoke("larkwell_selection_receipt_present", receipt, "selection-toolbar").status, 200);
  toolbar = window("selection-toolbar");
  EXPECT_EQ(toolbar.at("visible"), true);
  EXPECT_EQ(toolbar.at("size"), (Json{{"width", 200}, {"height", 60}}));

  // The old capture is gone: a late request for it is refused.
  EXPECT_EQ(client.invoke("larkwell_selection_save", save, "selection-card").body, "选区已失效，请重新划选");
}

TEST_F(SelectionFlowTest, AppendExtendsTheNoteOfATask) {
  auto created = client.invoke("larkwell_create_task", {{"draft", flow_draft("回电")}});
  ASSERT_EQ(created.status, 200) << created.body.dump();
  const std::string task_id = created.body.at("id");
  enable();
  const Json ref = select(3);
  Json open = ref;
  open["action"] = "append";
  ASSERT_EQ(client.invoke("larkwell_selection_open", open, "selection-toolbar").status, 200);
  Json append = ref;
  append["taskId"] = task_id;
  auto appended = client.invoke("larkwell_selection_append", append, "selection-card");
  ASSERT_EQ(appended.status, 200) << appended.body.dump();
  EXPECT_EQ(appended.body.at("note"), kFlowText);
  EXPECT_EQ(snapshot().at("receipt").at("text"), "已追加成功");
}

TEST_F(SelectionFlowTest, StaleSelectionsPressesAndWrongWindowsAreRefused) {
  enable();
  Json ref = select(4);
  // A press elsewhere takes the toolbar's capture away.
  deliver(Event::pointer(epoch(), 6));
  EXPECT_TRUE(snapshot().at("capture").is_null());
  EXPECT_EQ(client.invoke("larkwell_selection_present", ref, "selection-toolbar").body,
            "选区已失效，请重新划选");

  // A selection whose gesture is not the latest press is refused.
  const std::uint64_t e = epoch();
  Capture late;
  late.id = 5;
  late.text = kFlowText;
  late.app = "gedit";
  late.rect = {1, 1, 50, 20};
  deliver(Event::selection(e, late));
  EXPECT_TRUE(snapshot().at("capture").is_null());

  ref = select(7);
  Json old = ref;
  old["epoch"] = e - 1;
  old["action"] = "copy";
  EXPECT_EQ(client.invoke("larkwell_selection_open", old, "selection-toolbar").body,
            "选区已失效，请重新划选");
  Json from_card = ref;
  from_card["text"] = "x";
  EXPECT_EQ(client.invoke("larkwell_selection_copy", from_card, "selection-toolbar").body,
            "此窗口不能执行划词操作");
  EXPECT_EQ(client.invoke("larkwell_selection_exclude", ref, "selection-card").body,
            "此窗口不能执行划词操作");
  EXPECT_EQ(snapshot().at("capture").at("id"), 7);
}

TEST_F(SelectionFlowTest, ExcludeAddsTheProgramAndCaptureGoesOnWithIt) {
  enable(Json::array({"notes"}));
  const std::uint64_t before = epoch();
  const Json ref = select(2, "Gedit");
  ASSERT_EQ(client.invoke("larkwell_selection_exclude", ref, "selection-toolbar").status, 200);
  const Json s = snapshot();
  EXPECT_EQ(s.at("preferences").at("excludedApps"), Json::parse(R"(["gedit","notes"])"));
  EXPECT_EQ(s.at("epoch"), before) << "the running worker is reconfigured, not restarted";
  EXPECT_TRUE(s.at("capture").is_null());
  EXPECT_EQ(worker().at("controls").back(),
            Json::parse(R"({"paused":false,"excluded_apps":["gedit","notes"]})"));

  // A capture from a program listed byte for byte is refused; another case is taken.
  select(8, "gedit");
  EXPECT_TRUE(snapshot().at("capture").is_null());
  select(9, "GEDIT");
  EXPECT_EQ(snapshot().at("capture").at("id"), 9);
}

TEST_F(SelectionFlowTest, SwitchingOffEndsTheWorkerAndKeepsTheStatus) {
  enable();
  select(1);
  const std::uint64_t before = epoch();
  ASSERT_EQ(client.invoke("larkwell_selection_preferences", {{"preferences", preferences(false)}}).status,
            200);
  const Json s = snapshot();
  EXPECT_EQ(s.at("epoch"), before + 1);
  EXPECT_TRUE(s.at("capture").is_null());
  EXPECT_EQ(s.at("status"), "划词按钮已开启");
  EXPECT_EQ(worker().at("running"), false);
}

// ---- the official quick services and the card's recognition, against the fake service

class SelectionServiceTest : public SelectionFlow<test::OfficialFixture> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
    ASSERT_EQ(client.invoke("larkwell_official_begin").status, 200);
    ASSERT_TRUE(home.service.confirm_login("acct-selection"));
    auto polled = client.invoke("larkwell_official_poll");
    ASSERT_EQ(polled.body["status"], "confirmed") << polled.text;
    for (const char* path : {"selection/translate", "selection/tts"}) {
      home.service.route(path, [this, path = std::string(path)](const testing::LoggedRequest& request) {
        if (!home.service.authorised(request))
          return testing::ScriptedAnswer::json(401, R"({"error":"session_invalid"})");
        std::function<void()> during;
        std::string reply;
        {
          std::lock_guard lock(mutex);
          during = std::exchange(while_answering, nullptr);
          reply = (path == "selection/tts" ? speech_reply : translate_reply).dump();
        }
        if (during) during();
        return testing::ScriptedAnswer::json(200, reply);
      });
    }
    enable();
  }

  void answer_translation(Json reply) {
    std::lock_guard lock(mutex);
    translate_reply = std::move(reply);
  }
  // Runs once inside the service's next answer, as the user would act while it is on its way.
  void meanwhile(std::function<void()> act) {
    std::lock_guard lock(mutex);
    while_answering = std::move(act);
  }
  std::vector<Json> sent(const std::string& path) {
    std::vector<Json> bodies;
    for (const auto& r : home.service.server().requests_to("/v1/larkwell/" + path))
      bodies.push_back(Json::parse(r.body));
    return bodies;
  }
  Json translate(const Json& ref, const char* language, const char* window = "selection-card") {
    Json args = ref;
    args["targetLanguage"] = language;
    return client.invoke("larkwell_selection_translate", args, window).body;
  }
  // A read-aloud of the capture from the toolbar; its id.
  std::uint64_t read_aloud(const Json& ref) {
    Json args = ref;
    args["translated"] = false;
    auto started = client.invoke("larkwell_selection_speech_start", args, "selection-toolbar");
    EXPECT_EQ(started.status, 200) << started.text;
    return started.body.at("id").get<std::uint64_t>();
  }
  platform::HttpAnswer speak(std::uint64_t id, const std::string& text, const std::string& request_id,
                             const char* window = "selection-toolbar") {
    return client.invoke("larkwell_selection_speech", {{"id", id}, {"text", text}, {"requestId", request_id}},
                         window);
  }

  std::mutex mutex;
  Json translate_reply = {{"targetText", "Call Mr Wang at three"}, {"detected", "zh-CN"}};
  Json speech_reply = {{"audioBase64", "SUQzBAAAAAAA"}, {"format", "mp3"}};
  std::function<void()> while_answering;
};

TEST_F(SelectionServiceTest, TranslationSendsTheWholeCaptureAndIsKeptForReadingAloud) {
  const Json ref = select(5);
  open_card(ref, "translate");
  EXPECT_EQ(translate(ref, "en-US"), translate_reply) << "the service's answer is passed on untouched";
  EXPECT_EQ(translate(ref, "en-US"), translate_reply);
  std::vector<Json> bodies = sent("selection/translate");
  ASSERT_EQ(bodies.size(), 2u);
  for (const Json& body : bodies) {
    EXPECT_EQ(body.size(), 3u) << body.dump();
    EXPECT_EQ(body.at("text"), kFlowText);
    EXPECT_EQ(body.at("targetLanguage"), "en-US");
    const std::string id = body.at("requestId");
    EXPECT_TRUE(is_hyphenated_uuid(id) && id[14] == '4' && id == format_uuid(*parse_uuid(id))) << id;
  }
  EXPECT_NE(bodies[0].at("requestId"), bodies[1].at("requestId")) << "every request has its own id";

  // The card reads the translation aloud.
  Json speech = ref;
  speech["translated"] = true;
  auto started = client.invoke("larkwell_selection_speech_start", speech, "selection-card");
  ASSERT_EQ(started.status, 200) << started.text;
  EXPECT_EQ(started.body.at("text"), "Call Mr Wang at three");

  // Refused before anything is sent.
  EXPECT_EQ(translate(ref, "en-US", "selection-toolbar"), "此窗口不能执行划词操作");
  EXPECT_EQ(translate(ref, "en-us"), "目标语言无效");
  EXPECT_EQ(translate(ref, "zh-TW"), "目标语言无效");
  EXPECT_EQ(sent("selection/translate").size(), 2u);

  const struct {
    Json reply;
    bool usable;
  } answers[] = {
      {Json::object(), false},
      {{{"targetText", ""}}, false},
      {{{"targetText", 5}}, false},
      {Json::array({"x"}), false},
      {{{"targetText", std::string(20001, 'a')}}, false},
      {{{"targetText", std::string(20000, 'a')}}, true},
  };
  for (const auto& a : answers) {
    answer_translation(a.reply);
    const Json answer = translate(ref, "ja-JP");
    if (a.usable)
      EXPECT_EQ(answer, a.reply);
    else
      EXPECT_EQ(answer, "未能取得译文") << a.reply.dump().substr(0, 40);
  }
}

TEST_F(SelectionServiceTest, TranslationIsLimitedTo5000UnitsAndDroppedWhenTheCardClosesMeanwhile) {
  // 4,998 letters and one character outside the Basic Multilingual Plane: 5,000 units.
  const std::string fits = std::string(4998, 'a') + "\xF0\x9F\x98\x80";
  Json ref = select(1, "gedit", fits + "a");
  open_card(ref, "translate");
  EXPECT_EQ(translate(ref, "zh-CN"), "一次可翻译5000字以内，请缩小选区");
  EXPECT_TRUE(sent("selection/translate").empty());
  ASSERT_EQ(client.invoke("larkwell_selection_dismiss", {{"escape", false}}, "selection-card").status, 200);

  ref = select(2, "gedit", fits);
  open_card(ref, "translate");
  EXPECT_EQ(translate(ref, "zh-CN"), translate_reply);
  EXPECT_EQ(sent("selection/translate").size(), 1u);

  // The user closes the card while the service answers: the answer is dropped.
  meanwhile([this] {
    running.client().invoke("larkwell_selection_dismiss", {{"escape", false}}, "selection-card");
  });
  EXPECT_EQ(translate(ref, "zh-CN"), "选区已失效，请重新划选");
  EXPECT_EQ(sent("selection/translate").size(), 2u);
}

TEST_F(SelectionServiceTest, SpeechSendsOnlyPiecesOfTheTextBeingRead) {
  const Json ref = select(5);
  const std::uint64_t id = read_aloud(ref);
  const std::string piece = "给王总回电话";
  auto spoken = speak(id, piece, "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f");
  ASSERT_EQ(spoken.status, 200) << spoken.text;
  EXPECT_EQ(spoken.body, speech_reply);
  ASSERT_EQ(sent("selection/tts").size(), 1u);
  EXPECT_EQ(sent("selection/tts")[0], (Json{{"requestId", "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f"},
                                            {"speedPercent", 0},
                                            {"text", piece},
                                            {"voice", "zh-CN-XiaoxiaoNeural"}}));
  for (const char* request_id :
       {"5C1B2A4E-3F0A-4B8E-9D7C-1A2B3C4D5E6F", "{5c1b2a4e-3f0a-4b8e-9d7c-1a2b3c4d5e6f}",
        "urn:uuid:5c1b2a4e-3f0a-4b8e-9d7c-1a2b3c4d5e6f"}) {
    EXPECT_EQ(speak(id, piece, request_id).status, 200) << request_id;
  }

  const struct {
    std::uint64_t id;
    std::string text;
    std::string request_id;
    const char* window;
    const char* message;
  } refused[] = {
      {id, "给李总回电话", "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f", "selection-toolbar", "朗读内容无效或过长"},
      {id, "", "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f", "selection-toolbar", "朗读内容无效或过长"},
      {id, piece, "5c1b2a4e-3f0a-4b8e-9d7c-1a2b3c4d5e6", "selection-toolbar", "朗读内容无效或过长"},
      {id, piece, "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f", "selection-card", "此窗口不能执行划词操作"},
      {id + 1, piece, "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f", "selection-toolbar", "朗读已结束"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(speak(r.id, r.text, r.request_id, r.window).body, r.message) << r.text << " " << r.request_id;
  }
  EXPECT_EQ(sent("selection/tts").size(), 4u);

  // Stopped while the service answers: the late audio is dropped.
  meanwhile([this, id] {
    running.client().invoke("larkwell_selection_speech_control", {{"id", id}, {"action", "stop"}},
                            "selection-toolbar");
  });
  EXPECT_EQ(speak(id, piece, "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f").body, "朗读已结束");
  EXPECT_EQ(sent("selection/tts").size(), 5u);
}

TEST_F(SelectionServiceTest, PiecesAreCountedInUtf16Units) {
  std::string wide;
  for (int i = 0; i < 260; ++i) wide += "\xF0\x9F\x98\x80";
  const Json ref = select(5, "gedit", wide + " " + std::string(600, 'a'));
  const std::uint64_t id = read_aloud(ref);
  const std::string id_text = "5c1b2a4e3f0a4b8e9d7c1a2b3c4d5e6f";
  EXPECT_EQ(speak(id, wide.substr(0, 250 * 4), id_text).status, 200) << "250 characters are 500 units";
  EXPECT_EQ(speak(id, std::string(500, 'a'), id_text).status, 200);
  EXPECT_EQ(speak(id, std::string(501, 'a'), id_text).body, "朗读内容无效或过长");
  EXPECT_EQ(sent("selection/tts").size(), 2u);
}

TEST_F(SelectionServiceTest, RecognitionProposesDraftsAndLetsGoOfTheCard) {
  const Json ref = select(5);
  open_card(ref, "generate");
  EXPECT_EQ(client.invoke("larkwell_selection_recognize", ref, "selection-card").body, "智能整理尚未开启");
  EXPECT_EQ(client.invoke("larkwell_selection_recognize", ref, "selection-toolbar").body,
            "此窗口不能执行划词操作");
  auto on = client.invoke("larkwell_set_smart_arrange",
                          {{"preferences", {{"enabled", true}, {"source", "official"}}}});
  ASSERT_EQ(on.status, 200) << on.text;

  auto drafts = client.invoke("larkwell_selection_recognize", ref, "selection-card");
  ASSERT_EQ(drafts.status, 200) << drafts.text;
  ASSERT_EQ(drafts.body.size(), 1u) << drafts.text;
  EXPECT_EQ(drafts.body[0].at("title"), kFlowText);
  EXPECT_EQ(drafts.body[0].at("attachmentPaths"), Json::array());
  EXPECT_EQ(drafts.body[0].at("warnings"), Json::array());
  EXPECT_TRUE(client.invoke("larkwell_list_tasks").body.empty()) << "drafts are only proposals";

  // Another recognition of the program is running: refused, and the card is free again at once.
  std::shared_ptr<RecognitionBusyGuard> other = RecognitionBusyGuard::take();
  ASSERT_TRUE(other);
  EXPECT_EQ(client.invoke("larkwell_selection_recognize", ref, "selection-card").body,
            "正在识别，请等待当前识别完成");
  other.reset();
  Json save = ref;
  save["drafts"] = Json::array({flow_draft(kFlowText)});
  EXPECT_EQ(client.invoke("larkwell_selection_save", save, "selection-card").status, 200);
}

}  // namespace
}  // namespace larkwell
