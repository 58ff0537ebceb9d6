#include "selection_capture/speech.h"

#include <gtest/gtest.h>

#include "selection_capture/snapshot.h"

namespace larkwell::selection {
namespace {

TEST(SpeechLanguage, OneIdeographMakesItChinese) {
  struct Case {
    const char* text;
    const char* language;
  };
  const Case cases[] = {
      {"call Wang at 3 \xE7\x8E\x8B", "zh-CN"},  // one ideograph among Latin letters
      {"\xE3\x90\x80", "zh-CN"},                 // U+3400, the first of the range
      {"\xE9\xBF\xBF", "zh-CN"},                 // U+9FFF, the last
      {"call back at three", "en-US"},
      {"\xE3\x81\x82\xE3\x81\x84", "en-US"},  // kana only
      {"", "en-US"},
  };
  for (const Case& c : cases) EXPECT_EQ(speech_language_of(c.text), c.language) << c.text;
  EXPECT_EQ(speech_voice_for("zh-CN"), "zh-CN-XiaoxiaoNeural");
  EXPECT_EQ(speech_voice_for("en-US"), "en-US-AriaNeural");
  EXPECT_EQ(speech_voice_for("ja-JP"), "en-US-AriaNeural");
}

TEST(SpeechRecord, NewIdsAndOlderIdsChangeNothing) {
  SpeechSlot slot;
  const SpeechStatus first = start_speech_record(slot, 3, 7, false, "你好", "zh-CN");
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.voice, "zh-CN-XiaoxiaoNeural");
  EXPECT_EQ(first.phase, "loading");
  const SpeechStatus second = start_speech_record(slot, 3, 7, false, "你好", "zh-CN");
  EXPECT_EQ(second.id, 2u);

  bool changed = true;
  EXPECT_TRUE(apply_speech_phase(slot, first.id, "playing", changed).ok());
  EXPECT_FALSE(changed);
  EXPECT_TRUE(apply_speech_phase(slot, first.id, "ended", changed).ok());
  EXPECT_TRUE(slot.status.has_value()) << "an older id's end leaves the current read-aloud";
  EXPECT_TRUE(apply_speech_action(slot, first.id, "stop").ok());
  EXPECT_TRUE(slot.status.has_value());
  EXPECT_EQ(apply_speech_action(slot, first.id, "pause").message(), "朗读已结束");
  EXPECT_EQ(apply_speech_action(slot, first.id, "resume").message(), "朗读已结束");
  EXPECT_EQ(snapshot_speech_status(slot, first.id).message(), "朗读已结束");
  EXPECT_EQ(slot.status->id, second.id);
}

TEST(SpeechRecord, PhasesPauseAndResume) {
  SpeechSlot slot;
  const std::uint64_t id = start_speech_record(slot, 1, 1, false, "text", "en-US").id;
  bool changed = false;
  ASSERT_TRUE(apply_speech_action(slot, id, "pause").ok());
  ASSERT_TRUE(apply_speech_phase(slot, id, "playing", changed).ok());
  EXPECT_EQ(slot.status->phase, "playing");
  EXPECT_TRUE(slot.status->paused) << "playing leaves the pause until resume";

  ASSERT_TRUE(apply_speech_phase(slot, id, "paused", changed).ok());
  ASSERT_TRUE(resume_speech(slot, id).ok());
  EXPECT_EQ(slot.status->id, id);
  EXPECT_EQ(slot.status->phase, "paused");
  EXPECT_FALSE(slot.status->paused);

  ASSERT_TRUE(apply_speech_phase(slot, id, "error", changed).ok());
  EXPECT_TRUE(slot.status->paused);
  ASSERT_TRUE(apply_speech_action(slot, id, "resume").ok());
  EXPECT_NE(slot.status->id, id) << "a restart after an error takes a new id";
  EXPECT_EQ(slot.status->phase, "loading");
  EXPECT_FALSE(slot.status->paused);

  const std::uint64_t current = slot.status->id;
  const SpeechStatus before = *slot.status;
  EXPECT_EQ(apply_speech_phase(slot, current, "buffering", changed).message(), "朗读状态无效");
  EXPECT_EQ(apply_speech_action(slot, current, "rewind").message(), "朗读操作无效");
  EXPECT_EQ(*slot.status, before);

  ASSERT_TRUE(apply_speech_phase(slot, current, "ended", changed).ok());
  EXPECT_TRUE(changed);
  EXPECT_FALSE(slot.status.has_value());
}

TEST(SpeechRecord, TheCounterWrapsPastZero) {
  SpeechSlot slot;
  slot.request_counter = UINT64_MAX;
  EXPECT_EQ(start_speech_record(slot, 1, 1, false, "a", "en-US").id, 1u);
}

TEST(SpeechRecord, ItsJsonHasSevenMembersInOrder) {
  SpeechSlot slot;
  SpeechStatus status = start_speech_record(slot, 4, 9, false, "读\"我\"", "zh-CN");
  status.rect = {1, 2, 3, 4};
  std::string out;
  serialize_speech_status(status, out);
  EXPECT_EQ(
      out,
      R"({"id":1,"epoch":4,"captureId":9,"translated":false,"text":"读\"我\"","paused":false,"phase":"loading"})");
}

}  // namespace
}  // namespace larkwell::selection
