#pragma once
// The read-aloud state: one `SpeechStatus` at a time, each start or restart under a new id, so that
// reports and requests that carry an older id change nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "selection_capture/selection_state.h"

namespace larkwell::selection {

inline constexpr std::string_view kSpeechEndedMessage = "朗读已结束";
inline constexpr std::string_view kChineseVoice = "zh-CN-XiaoxiaoNeural";
inline constexpr std::string_view kEnglishVoice = "en-US-AriaNeural";

// "zh-CN" when the text holds a character from U+3400 to U+9FFF, else "en-US".
std::string_view speech_language_of(std::string_view text);
// The Chinese voice for exactly "zh-CN", the English one for every other language.
std::string_view speech_voice_for(std::string_view language);

// Replaces the state with a new one in phase "loading" (rectangle zero) and returns it.
SpeechStatus start_speech_record(SpeechSlot& slot, std::uint64_t epoch, std::uint64_t capture_id,
                                 bool translated, std::string text, std::string_view language);
// The state when its id is `id`, else "朗读已结束".
Result<SpeechStatus> snapshot_speech_status(const SpeechSlot& slot, std::uint64_t id);
// After an error: a new id and "loading"; otherwise only `paused` cleared.
Status resume_speech(SpeechSlot& slot, std::uint64_t id);

// The page's report of the playback phase: "ended" drops the state of that id; the others set the
// phase of the current id ("paused" and "error" also pause). `changed` says whether the caller
// must hide an idle toolbar and publish.
Status apply_speech_phase(SpeechSlot& slot, std::uint64_t id, std::string_view phase, bool& changed);
// "pause", "resume" or "stop" from the page's controls.
Status apply_speech_action(SpeechSlot& slot, std::uint64_t id, std::string_view action);

}  // namespace larkwell::selection
