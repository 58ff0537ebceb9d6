// Deeply nested arguments, as a hostile page or client sends them, through the headless host and the
// real commands: refused before any tree is built, at any depth, and nothing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/app_context.h"
#include "platform/headless/in_process.h"
#include "shell/program.h"
#include "test_support/platform_test_env.h"

namespace larkwell {
namespace {

using platform::Json;

struct NestedCase {
  const char* command;
  // The body is `before` + the nested value + `after`; `levels` is how deep `before` already is.
  const char* before;
  const char* after;
  std::size_t levels;
  int status_within_limit;  // what the command answers when the whole body is within the limit
};

const NestedCase kCases[] = {
    {"larkwell_create_task",
     R"({"draft":{"customerName":"Acme","category":"工作","title":"报价","receivedAt":"2026-03-02T09:30:00.000+08:00","attachmentPaths":[],"note":)",
     "}}", 2, 422},
    {"larkwell_set_steps", R"({"id":"t1","expectedUpdatedAt":"2026-03-02T01:30:00.000Z","steps":)", "}", 1,
     422},
    {"larkwell_settings_update", R"({"patch":{"theme":)", "}}", 2, 422},
    {"larkwell_category_reorder", R"({"order":)", "}", 1, 422},
    {"framework:event.emit", R"({"event":"larkwell-probe","payload":)", "}", 1, 200},
};

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(NestedArguments, AreRefusedBeyondTheLimitAtEveryDepthAndWriteNothing) {
  platform::test::TempHome home;
  platform::InProcessApp running{build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"})};
  ASSERT_TRUE(running.build_result().ok()) << running.build_result().message();
  platform::HeadlessClient client = running.client();
  const std::string settings_before = client.invoke("larkwell_settings_load").text;
  const std::string categories_before = client.invoke("larkwell_app_info").body["categories"].dump();

  const std::string refused = R"("invalid JSON body: invalid JSON: nesting deeper than 128 levels")";
  for (const NestedCase& c : kCases) {
    // The deepest body within the limit, one level beyond it, and the depths that crashed the program.
    const std::vector<std::size_t> depths = {128 - c.levels, 129 - c.levels, 5'000, 200'000};
    for (std::size_t depth : depths) {
      SCOPED_TRACE(std::string(c.command) + " at depth " + std::to_string(depth));
      const std::string body = c.before + nested(depth) + c.after;
      auto answer = client.request("POST", "/ipc/" + std::string(c.command), body,
                                   {{"Authorization", "Bearer " + running.app().token()}});
      if (depth + c.levels <= 128) {
        EXPECT_EQ(answer.status, c.status_within_limit) << answer.text;
      } else {
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.text, refused);
      }
    }
  }

  EXPECT_EQ(client.invoke("larkwell_list_tasks").body, Json::array());
  EXPECT_EQ(client.invoke("larkwell_settings_load").text, settings_before);
  EXPECT_EQ(client.invoke("larkwell_app_info").body["categories"].dump(), categories_before);
}

}  // namespace
}  // namespace larkwell
