#include "records/worker_control_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(WorkerControlJson, WritesBothMembersCompactly) {
  std::string out;
  serialize_worker_control({false, {}}, out);
  EXPECT_EQ(out, R"({"paused":false,"excluded_apps":[]})");
  out.clear();
  serialize_worker_control({true, {"wps.exe", "微信.exe", "a\"b"}}, out);
  EXPECT_EQ(out, R"({"paused":true,"excluded_apps":["wps.exe","微信.exe","a\"b"]})");
  auto back = parse_worker_control_json(out);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, (WorkerControl{true, {"wps.exe", "微信.exe", "a\"b"}}));
}

TEST(WorkerControlJson, LineTexts) {
  struct Case {
    const char* text;
    bool reads;
    bool paused;
    std::vector<std::string> excluded;
  };
  const Case cases[] = {
      {R"({"paused":false})", true, false, {}},
      {R"({"paused":true,"excluded_apps":[]})", true, true, {}},
      {"{\"paused\":false,\"excluded_apps\":[\"A.EXE\",\" b \",\"A.EXE\"]}\r\n",
       true,
       false,
       {"A.EXE", " b ", "A.EXE"}},
      {R"({"excluded_apps":["x"],"paused":true})", true, true, {"x"}},
      {R"({"paused":false,"extra":{"deep":[1,2,null]}})", true, false, {}},
      {R"([true,["x"]])", true, true, {"x"}},
      {R"([false])", true, false, {}},
      // Refused: `paused` missing, null or of another kind; a null list; a repeat; trailing text.
      {R"({"excluded_apps":["x"]})", false, false, {}},
      {R"({"Paused":false})", false, false, {}},
      {R"({"paused":null})", false, false, {}},
      {R"({"paused":"false"})", false, false, {}},
      {R"({"paused":0})", false, false, {}},
      {R"({"paused":false,"excluded_apps":null})", false, false, {}},
      {R"({"paused":false,"excluded_apps":[1]})", false, false, {}},
      {R"({"paused":false,"paused":true})", false, false, {}},
      {R"({"paused":false}x)", false, false, {}},
      {R"([])", false, false, {}},
      {R"([false,[],1])", false, false, {}},
      {"", false, false, {}},
      {"\n", false, false, {}},
      {"null", false, false, {}},
  };
  for (const Case& c : cases) {
    auto control = parse_worker_control_json(c.text);
    EXPECT_EQ(control.ok(), c.reads) << c.text;
    if (control.ok() && c.reads) {
      EXPECT_EQ(control->paused, c.paused) << c.text;
      EXPECT_EQ(control->excluded_apps, c.excluded) << c.text;
    }
  }
}

}  // namespace
}  // namespace larkwell
