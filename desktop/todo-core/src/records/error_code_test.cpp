#include "records/error_code.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "records/command_error_answer.h"
#include "records/enum_text.h"

namespace larkwell {
namespace {

TEST(ErrorCode, TwentyFourTextsInDeclarationOrderWithBalanceAfterRateLimited) {
  ASSERT_EQ(std::size(error_code_texts), 24u);
  EXPECT_EQ(error_code_text(ErrorCode::rate_limited), "rate-limited");
  EXPECT_EQ(error_code_text(ErrorCode::balance), "balance");
  EXPECT_EQ(error_code_text(ErrorCode::unavailable), "unavailable");
  EXPECT_EQ(static_cast<int>(ErrorCode::balance), static_cast<int>(ErrorCode::rate_limited) + 1);
  for (std::size_t i = 0; i < std::size(error_code_texts); ++i) {
    auto code = parse_error_code(error_code_texts[i]);
    ASSERT_TRUE(code.has_value()) << error_code_texts[i];
    EXPECT_EQ(static_cast<std::size_t>(*code), i);
  }
  for (const char* bad : {"Timeout", "rate_limited", "timeout ", "", "task-save"}) {
    EXPECT_FALSE(parse_error_code(bad).has_value()) << bad;
  }
}

TEST(ErrorCode, KeyNamesCapitaliseEveryWord) {
  EXPECT_EQ(error_code_key_name(ErrorCode::timeout), "Timeout");
  EXPECT_EQ(error_code_key_name(ErrorCode::response_too_large), "ResponseTooLarge");
  EXPECT_EQ(error_code_key_name(ErrorCode::request_in_progress), "RequestInProgress");
  EXPECT_EQ(enum_key_name("style-corrected"), "StyleCorrected");
  EXPECT_EQ(enum_key_name("main"), "Main");
}

TEST(ErrorCode, ReadFromContent) {
  struct Case {
    const char* json;
    std::optional<ErrorCode> code;  // none: refused
  };
  const Case cases[] = {
      {R"("balance")", ErrorCode::balance},
      {R"({"timeout":null})", ErrorCode::timeout},
      {R"({"timeout":{}})", ErrorCode::timeout},
      {R"("Timeout")", std::nullopt},
      {R"("not-a-code")", std::nullopt},
      {R"({"timeout":1})", std::nullopt},
      {R"({"timeout":null,"network":null})", std::nullopt},
      {"3", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = json::parse_strict(c.json);
    ASSERT_TRUE(value.ok()) << c.json;
    auto code = error_code_from_content(*value);
    EXPECT_EQ(code.ok(), c.code.has_value()) << c.json;
    if (code.ok() && c.code) {
      EXPECT_EQ(*code, *c.code) << c.json;
    }
  }
  auto optional = optional_error_code_from_content(*json::parse_strict("null"));
  ASSERT_TRUE(optional.ok());
  EXPECT_FALSE(optional->has_value());
  // A wrong text in the optional member fails instead of reading as none.
  EXPECT_FALSE(optional_error_code_from_content(*json::parse_strict(R"("nope")")).ok());

  auto refused = error_code_from_content(*json::parse_strict(R"("x")"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message().rfind("unknown variant `x`, expected one of `storage`, `invalid-input`", 0),
            0u);
  EXPECT_NE(refused.message().find("`rate-limited`, `balance`, `unavailable`"), std::string::npos);
}

TEST(CommandErrorAnswer, RetryRuleComparesTheWholeCode) {
  struct Case {
    const char* code;
    bool retryable;
  };
  const Case cases[] = {
      {"service_unavailable", true}, {"rate_limited", true},   {"network", true},        {"timeout", true},
      {"rate-limited", false},       {"Rate_limited", false},  {"rate_limited ", false}, {"", false},
      {"redirect", false},           {"configuration", false}, {"cancelled", false},
  };
  for (const Case& c : cases) {
    CommandErrorAnswer answer = classify_official_error_retryable(c.code, "登录已失效");
    EXPECT_EQ(answer.retryable, c.retryable) << c.code;
    EXPECT_EQ(answer.message, "登录已失效");
  }
}

TEST(CommandErrorAnswer, WrittenWithMessageThenRetryable) {
  EXPECT_EQ(encode_command_error_answer({"操作过于频繁，请稍后重试", true}),
            R"({"message":"操作过于频繁，请稍后重试","retryable":true})");
  EXPECT_EQ(encode_command_error_answer({"a\"b\n", false}), R"({"message":"a\"b\n","retryable":false})");
  EXPECT_EQ(json::to_text(command_error_answer_value({"m", true})), R"({"message":"m","retryable":true})");
}

}  // namespace
}  // namespace larkwell
