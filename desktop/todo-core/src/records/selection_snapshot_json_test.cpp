#include "records/selection_snapshot_json.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "records/selection_capture_json.h"

namespace larkwell {
namespace {

// Each writer adds its member to an open object; closed here so that the text can be read back.
template <class Write>
std::string in_object(Write write) {
  json::Writer out;
  out.begin_object().key("epoch").value(1);
  write(out);
  out.end_object();
  return out.take();
}

SpeechStatus reading(std::string phase) {
  SpeechStatus s;
  s.id = 7;
  s.epoch = 3;
  s.capture_id = 18446744073709551615u;
  s.translated = true;
  s.text = "读\"我\"\n\\";
  s.paused = phase == "paused";
  s.phase = std::move(phase);
  s.voice = "zh-CN-Xiaoxiao";
  s.rect = {1, 2, 3, 4};
  return s;
}

TEST(SelectionSnapshotFields, AreByteExactAndLeaveOutWhatThePagesDoNotShow) {
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {in_object([](json::Writer& o) { serialize_selection_receipt_field(o, std::nullopt); }),
       R"({"epoch":1,"receipt":null})"},
      // The receipt's anchor stays out.
      {in_object([](json::Writer& o) {
         serialize_selection_receipt_field(o, SelectionReceipt{"已添加成功", 1, {5, 6, 7, 8}});
       }),
       R"({"epoch":1,"receipt":{"id":1,"text":"已添加成功"}})"},
      {in_object([](json::Writer& o) {
         serialize_selection_receipt_field(o, SelectionReceipt{"a\"b", 18446744073709551615u, {}});
       }),
       R"({"epoch":1,"receipt":{"id":18446744073709551615,"text":"a\"b"}})"},
      {in_object([](json::Writer& o) { serialize_selection_speech_field(o, std::nullopt); }),
       R"({"epoch":1,"speech":null})"},
      // The voice and the rectangle stay out; counts up to the 64-bit limit.
      {in_object([](json::Writer& o) { serialize_selection_speech_field(o, reading("loading")); }),
       R"({"epoch":1,"speech":{"id":7,"epoch":3,"captureId":18446744073709551615,"translated":true,)"
       R"("text":"读\"我\"\n\\","paused":false,"phase":"loading"}})"},
      {in_object([](json::Writer& o) { serialize_selection_speech_field(o, reading("paused")); }),
       R"({"epoch":1,"speech":{"id":7,"epoch":3,"captureId":18446744073709551615,"translated":true,)"
       R"("text":"读\"我\"\n\\","paused":true,"phase":"paused"}})"},
      {in_object(
           [](json::Writer& o) { serialize_selection_preferences_field(o, SelectionCapturePreferences{}); }),
       R"({"epoch":1,"preferences":{"enabled":false,"excludedApps":[],"actions":[{"id":"generate","visible":true},)"
       R"({"id":"copy","visible":true},{"id":"readAloud","visible":true},{"id":"translate","visible":true},)"
       R"({"id":"append","visible":true}]}})"},
      {in_object([](json::Writer& o) {
         serialize_selection_preferences_field(
             o, SelectionCapturePreferences{
                    true, {"code.exe", "记事本.exe"}, {{SelectionAction::append, false}}});
       }),
       R"({"epoch":1,"preferences":{"enabled":true,"excludedApps":["code.exe","记事本.exe"],)"
       R"("actions":[{"id":"append","visible":false}]}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.written, c.expected);
    EXPECT_TRUE(json::parse_strict(c.written).ok()) << c.written;
  }
}

TEST(SelectionSnapshotFields, ThePreferencesMemberReadsBackToTheSameBytes) {
  const SelectionCapturePreferences cases[] = {
      {},
      {true, {"b.exe", "a.exe", "b.exe"}, {{SelectionAction::copy, false}, {SelectionAction::copy, true}}},
      {false, {"\"quoted\".exe"}, {}},
  };
  for (const SelectionCapturePreferences& preferences : cases) {
    const std::string first =
        in_object([&](json::Writer& o) { serialize_selection_preferences_field(o, preferences); });
    const std::string member =
        first.substr(std::string(R"({"epoch":1,"preferences":)").size(),
                     first.size() - std::string(R"({"epoch":1,"preferences":})").size());
    auto read = parse_selection_capture_preferences_json(member);
    ASSERT_TRUE(read.ok()) << member << ": " << read.message();
    EXPECT_EQ(*read, preferences);
    EXPECT_EQ(in_object([&](json::Writer& o) { serialize_selection_preferences_field(o, *read); }), first);
  }
}

}  // namespace
}  // namespace larkwell
