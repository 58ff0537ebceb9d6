#include "records/chat_response_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

TEST(ChatResponseJson, AnswerTexts) {
  struct Case {
    const char* text;
    bool reads;
    std::optional<std::string> content = std::nullopt;
  };
  const Case cases[] = {
      {R"({"choices":[{"message":{"role":"assistant","content":"{\"tasks\":[]}"},"finish_reason":"stop"}]})",
       true, R"({"tasks":[]})"},
      {R"({"id":"x","usage":{"total":3},"choices":[{"index":0,"logprobs":null,"finish_reason":"length",)"
       R"("message":{"role":"assistant","content":"  {}\n","tool_calls":[{"a":1}]}}],"object":"chat.completion"})",
       true, "  {}\n"},
      {R"({"choices":[{"message":{"role":"assistant","content":null},"finish_reason":"stop"}]})", true},
      {R"({"choices":[{"message":{"role":"assistant"},"finish_reason":"stop"}]})", true},
      {R"({"choices":[{"message":{"role":"tool","content":""},"finish_reason":"whatever"}]})", true, ""},
      {R"([[[["assistant","x"],"stop"]]])", true, "x"},
      {R"([[[["assistant",null],"stop"]]])", true},
      {R"([[[["assistant"],"stop"]]])", false},
      {R"({"choices":[]})", false},
      {R"({"choices":[{"message":{"role":"assistant","content":"a"},"finish_reason":"stop"},)"
       R"({"message":{"role":"assistant","content":"b"},"finish_reason":"stop"}]})",
       false},
      {R"({})", false},
      {R"({"choices":null})", false},
      {R"({"choices":["x"]})", false},
      {R"({"choices":[{"message":{"role":"assistant","content":"a"},"finish_reason":null}]})", false},
      {R"({"choices":[{"message":{"role":"assistant","content":"a"}}]})", false},
      {R"({"choices":[{"message":null,"finish_reason":"stop"}]})", false},
      {R"({"choices":[{"message":{"role":"assistant","content":[{"type":"text","text":"a"}]},"finish_reason":"stop"}]})",
       false},
      {R"({"choices":[{"message":{"content":"a"},"finish_reason":"stop"}]})", false},
      {R"({"choices":[{"message":{"role":"assistant","role":"assistant"},"finish_reason":"stop"}]})", false},
      {"5", false},
  };
  for (const Case& c : cases) {
    auto read = parse_chat_response(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok()) {
      EXPECT_EQ(read->choice.message.content, c.content) << c.text;
    }
  }
}

TEST(ChatResponseJson, ComplaintsNameTheRecords) {
  auto read = parse_chat_response(R"({"choices":["x"]})");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("expected struct Choice"), std::string::npos) << read.message();
  read = parse_chat_response("5");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("expected struct Response"), std::string::npos) << read.message();
  read = parse_chat_response("[]");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.message().find("struct Response with 1 element"), std::string::npos) << read.message();
}

}  // namespace
}  // namespace larkwell
