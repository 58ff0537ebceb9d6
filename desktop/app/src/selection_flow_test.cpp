// The whole select-to-capture flow on the headless host: the simulated worker reports what the
// user selected, and the pages' commands drive the toolbar, the card and the store.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_context.h"
#include "lib.h"
#include "platform/headless/in_process.h"
#include "selection_capture/protocol.h"
#include "test_support/platform_test_env.h"

namespace larkwell {
namespace {

using platform::Json;
using selection::Capture;
using selection::Event;

constexpr const char* kText = "今天下午三点给王总回电话";

Json preferences(bool enabled, Json excluded = Json::array()) {
  Json actions = Json::array();
  for (const char* id : {"generate", "copy", "readAloud", "translate", "append"}) {
    actions.push_back({{"id", id}, {"visible", true}});
  }
  return {{"enabled", enabled}, {"excludedApps", std::move(excluded)}, {"actions", std::move(actions)}};
}

Json draft(const char* title) {
  return {{"customerName", "王总"}, {"title", title},
          {"note", ""},           {"receivedAt", "2026-03-02T09:00:00.000+08:00"},
          {"attachmentPaths", Json::array()}};
}

class SelectionFlowTest : public ::testing::Test {
 protected:
  Json snapshot(const char* window = "main") { return client.invoke("larkwell_selection_snapshot", {}, window).body; }
  Json worker() { return client.get("/host/worker").body; }
  Json window(const std::string& label) {
    for (const Json& w : client.get("/host/windows").body) {
      if (w.at("label") == label) return w;
    }
    return nullptr;
  }
  void deliver(const Event& event) {
    ASSERT_EQ(client.post("/host/worker-event", {{"line", selection::encode_event(event)}}).status, 200);
  }
  std::uint64_t epoch() { return snapshot().at("epoch").get<std::uint64_t>(); }

  // Capture on, the worker ready, a press and a selection of `kText` in "gedit".
  Json select(std::uint64_t id, std::string app = "gedit") {
    const std::uint64_t e = epoch();
    deliver(Event::pointer(e, id));
    Capture capture;
    capture.id = id;
    capture.text = kText;
    capture.app = std::move(app);
    capture.rect = {300, 400, 700, 420};
    deliver(Event::selection(e, capture));
    return {{"epoch", e}, {"id", id}};
  }

  void enable(Json excluded = Json::array()) {
    auto answer = client.invoke("larkwell_selection_preferences", {{"preferences", preferences(true, excluded)}});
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

  platform::test::TempHome home;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  platform::HeadlessClient client = running.client();
};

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
  EXPECT_EQ(s.at("capture").at("text"), kText);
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
  save["drafts"] = Json::array({draft(kText)});
  auto saved = client.invoke("larkwell_selection_save", save, "selection-card");
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_EQ(saved.body.size(), 1u);
  auto tasks = client.invoke("larkwell_list_tasks").body;
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("title"), kText);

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
  auto created = client.invoke("larkwell_create_task", {{"draft", draft("回电")}});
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
  EXPECT_EQ(appended.body.at("note"), kText);
  EXPECT_EQ(snapshot().at("receipt").at("text"), "已追加成功");
}

TEST_F(SelectionFlowTest, StaleSelectionsPressesAndWrongWindowsAreRefused) {
  enable();
  Json ref = select(4);
  // A press elsewhere takes the toolbar's capture away.
  deliver(Event::pointer(epoch(), 6));
  EXPECT_TRUE(snapshot().at("capture").is_null());
  EXPECT_EQ(client.invoke("larkwell_selection_present", ref, "selection-toolbar").body, "选区已失效，请重新划选");

  // A selection whose gesture is not the latest press is refused.
  const std::uint64_t e = epoch();
  Capture late;
  late.id = 5;
  late.text = kText;
  late.app = "gedit";
  late.rect = {1, 1, 50, 20};
  deliver(Event::selection(e, late));
  EXPECT_TRUE(snapshot().at("capture").is_null());

  ref = select(7);
  Json old = ref;
  old["epoch"] = e - 1;
  old["action"] = "copy";
  EXPECT_EQ(client.invoke("larkwell_selection_open", old, "selection-toolbar").body, "选区已失效，请重新划选");
  Json from_card = ref;
  from_card["text"] = "x";
  EXPECT_EQ(client.invoke("larkwell_selection_copy", from_card, "selection-toolbar").body, "此窗口不能执行划词操作");
  EXPECT_EQ(client.invoke("larkwell_selection_exclude", ref, "selection-card").body, "此窗口不能执行划词操作");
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
  EXPECT_EQ(worker().at("controls").back(), Json::parse(R"({"paused":false,"excluded_apps":["gedit","notes"]})"));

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
  ASSERT_EQ(client.invoke("larkwell_selection_preferences", {{"preferences", preferences(false)}}).status, 200);
  const Json s = snapshot();
  EXPECT_EQ(s.at("epoch"), before + 1);
  EXPECT_TRUE(s.at("capture").is_null());
  EXPECT_EQ(s.at("status"), "划词按钮已开启");
  EXPECT_EQ(worker().at("running"), false);
}

}  // namespace
}  // namespace larkwell
