#include "selection_capture/speech.h"

#include "base/utf8.h"
#include "selection_capture/failure.h"

namespace larkwell::selection {

std::string_view speech_language_of(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      text.remove_prefix(1);
      continue;
    }
    // U+3400..U+9FFF are three-byte sequences E3 90 80 .. E9 BF BF.
    if (length == 3) {
      const auto b0 = static_cast<unsigned char>(text[0]);
      const auto b1 = static_cast<unsigned char>(text[1]);
      const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(text[2] & 0x3F);
      if (c >= 0x3400 && c <= 0x9FFF) return "zh-CN";
    }
    text.remove_prefix(length);
  }
  return "en-US";
}

std::string_view speech_voice_for(std::string_view language) {
  return language == "zh-CN" ? kChineseVoice : kEnglishVoice;
}

SpeechStatus start_speech_record(SpeechSlot& slot, std::uint64_t epoch, std::uint64_t capture_id,
                                 bool translated, std::string text, std::string_view language) {
  SpeechStatus status;
  status.id = next_nonzero_id(slot.request_counter);
  status.voice = std::string(speech_voice_for(language));
  status.text = std::move(text);
  status.phase = "loading";
  status.epoch = epoch;
  status.capture_id = capture_id;
  status.translated = translated;
  status.paused = false;
  slot.status = status;
  return status;
}

Result<SpeechStatus> snapshot_speech_status(const SpeechSlot& slot, std::uint64_t id) {
  if (!slot.status || slot.status->id != id) return failure(kSpeechEndedMessage);
  return *slot.status;
}

Status resume_speech(SpeechSlot& slot, std::uint64_t id) {
  if (!slot.status || slot.status->id != id) return failure(kSpeechEndedMessage);
  if (slot.status->phase == "error") {
    slot.status->id = next_nonzero_id(slot.request_counter);
    slot.status->phase = "loading";
  }
  slot.status->paused = false;
  return {};
}

Status apply_speech_phase(SpeechSlot& slot, std::uint64_t id, std::string_view phase, bool& changed) {
  changed = false;
  const bool current = slot.status && slot.status->id == id;
  if (phase == "ended") {
    if (current) slot.status.reset();
    changed = true;
    return {};
  }
  // A report of an older request is ignored.
  if (!current) return {};
  if (phase != "paused" && phase != "loading" && phase != "playing" && phase != "error") {
    return failure("朗读状态无效");
  }
  slot.status->phase = std::string(phase);
  if (phase == "paused" || phase == "error") slot.status->paused = true;
  changed = true;
  return {};
}

Status apply_speech_action(SpeechSlot& slot, std::uint64_t id, std::string_view action) {
  if (action == "resume") return resume_speech(slot, id);
  const bool current = slot.status && slot.status->id == id;
  if (action == "stop") {
    if (current) slot.status.reset();
    return {};
  }
  if (!current) return failure(kSpeechEndedMessage);
  if (action == "pause") {
    slot.status->paused = true;
    return {};
  }
  return failure("朗读操作无效");
}

}  // namespace larkwell::selection
