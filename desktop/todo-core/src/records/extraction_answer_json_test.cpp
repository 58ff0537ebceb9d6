#include "records/extraction_answer_json.h"

#include <gtest/gtest.h>

namespace larkwell {
namespace {

using extraction::Task;

TEST(ExtractionAnswerJson, ExtractionTexts) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"task":{"warnings":[]}})", true},
      {R"({"task":{"customerName":"王","title":"报价","note":null,"receivedAt":"2024-01-01","dueAt":"",)"
       R"("warnings":["invalid_due_date"],"priority":{"level":[1,2]},"Title":"skipped"},"id":[1]})",
       true},
      {R"({"task":{"tasks":[{"title":"a","warnings":[]},{"title":"b","warnings":["x"],"extra":[{}]}],"warnings":[]}})",
       true},
      {R"({"task":{"tasks":null,"warnings":[]}})", true},
      {R"({"task":{"tasks":[],"warnings":[]}})", true},
      {R"({"task":{"tasks":[{"tasks":[{"warnings":[]}],"warnings":[]}],"warnings":[]}})", true},
      {R"([[null,null,null,null,null,null,[]]])", true},
      {"{}", false},
      {R"({"task":null})", false},
      {R"({"task":{}})", false},
      {R"({"task":{"title":"a"}})", false},
      {R"({"task":{"tasks":[{"title":"a","warnings":[]}]}})", false},
      {R"({"task":{"tasks":[{"title":"a"}],"warnings":[]}})", false},
      {R"({"task":{"warnings":null}})", false},
      {R"({"task":{"warnings":"invalid_due_date"}})", false},
      {R"({"task":{"warnings":[1]}})", false},
      {R"({"task":{"title":5,"warnings":[]}})", false},
      {R"({"task":{"tasks":{},"warnings":[]}})", false},
      {R"({"task":{"warnings":[],"warnings":[]}})", false},
      {R"([[null,null,null,null,null,null]])", false},
      {R"({"task":{"warnings":[]}} [])", false},
  };
  for (const Case& c : cases) {
    auto read = parse_extraction(c.text);
    EXPECT_EQ(read.ok(), c.reads) << c.text << (read.ok() ? "" : ": " + read.message());
  }
}

TEST(ExtractionAnswerJson, ValuesAreKeptAsSent) {
  auto read = parse_extraction(R"({"task":{"warnings":[]}})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->task, Task{});

  read = parse_extraction(
      R"({"task":{"customerName":"","title":"报价","Title":"x","warnings":["invalid_received_date","other"]}})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->task.customer_name, std::optional<std::string>(""));
  EXPECT_EQ(read->task.title, std::optional<std::string>("报价"));
  EXPECT_FALSE(read->task.note.has_value());
  EXPECT_EQ(read->task.warnings, (std::vector<std::string>{"invalid_received_date", "other"}));

  read = parse_extraction(
      R"({"task":{"tasks":[{"title":"a","warnings":[]},{"dueAt":"d","warnings":["w"]}],"warnings":[]}})");
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read->task.tasks.has_value());
  ASSERT_EQ(read->task.tasks->size(), 2u);
  EXPECT_EQ((*read->task.tasks)[1].due_at, std::optional<std::string>("d"));

  read = parse_extraction(R"({"task":{"tasks":[],"warnings":[]}})");
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read->task.tasks.has_value());
  EXPECT_TRUE(read->task.tasks->empty());
}

constexpr const char* kStored =
    R"({"batch":true,"base":"https://api.example.com/","account_id":"acc-1",)"
    R"("request_id":"0b9a3e8e-2c1f-4c53-9d1e-4f1f3c1f2a10","text":"明天给王总回电话\n","now":"2024-05-01T09:00:00+08:00","kind":"ocr"})";

TEST(ExtractionAnswerJson, StoredExtractionRoundTrips) {
  const StoredExtraction stored{true,
                                "https://api.example.com/",
                                "acc-1",
                                "0b9a3e8e-2c1f-4c53-9d1e-4f1f3c1f2a10",
                                "明天给王总回电话\n",
                                "2024-05-01T09:00:00+08:00",
                                "ocr"};
  EXPECT_EQ(write_stored_extraction_json(stored), kStored);
  auto read = parse_stored_extraction(kStored);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, stored);
  EXPECT_EQ(write_stored_extraction_json(*read), kStored);
}

TEST(ExtractionAnswerJson, StoredExtractionTexts) {
  struct Case {
    const char* text;
    std::optional<bool> batch;  // none: refused
  };
  const Case cases[] = {
      {kStored, true},
      {R"({"base":"b","account_id":"a","request_id":"r","text":"t","now":"n","kind":"text"})", false},
      {R"({"base":"b","account_id":"a","request_id":"r","text":"t","now":"n","kind":"picture","v2":{"x":1}})",
       false},
      {R"({"accountId":"x","base":"b","account_id":"a","request_id":"r","text":"t","now":"n","kind":"text"})",
       false},
      {R"([false,"b","a","r","t","n","text"])", false},
      {R"(["b","a","r","t","n","text"])", std::nullopt},
      {R"({"batch":null,"base":"b","account_id":"a","request_id":"r","text":"t","now":"n","kind":"text"})",
       std::nullopt},
      {R"({"batch":"true","base":"b","account_id":"a","request_id":"r","text":"t","now":"n","kind":"text"})",
       std::nullopt},
      {R"({"base":null,"account_id":"a","request_id":"r","text":"t","now":"n","kind":"text"})", std::nullopt},
      {R"({"base":"b","request_id":"r","text":"t","now":"n","kind":"text"})", std::nullopt},
      {R"({"base":"b","account_id":"a","request_id":"r","text":"t","now":"n"})", std::nullopt},
      {R"({"base":"b","account_id":"a","request_id":"r","text":"t","now":"n","kind":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = parse_stored_extraction(c.text);
    EXPECT_EQ(read.ok(), c.batch.has_value()) << c.text << (read.ok() ? "" : ": " + read.message());
    if (read.ok() && c.batch) {
      EXPECT_EQ(read->batch, *c.batch) << c.text;
    }
  }
}

}  // namespace
}  // namespace larkwell
