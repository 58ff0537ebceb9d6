// The card's and toolbar's commands that leave the machine or run a recognition: translation of
// the capture, the speech of one piece of the text being read aloud, and the drafts made from the
// capture. None of them holds a lock across the call; each checks again afterwards that the user
// is still looking at what it was asked about.

#include <algorithm>
#include <iterator>

#include "base/text.h"
#include "base/uuid.h"
#include "json/read.h"
#include "kit/commands.h"
#include "official/official_requests.h"
#include "recognition/official_extraction.h"
#include "recognition/recognition_busy.h"
#include "selection_capture/failure.h"
#include "selection_capture/selection_command_refusals.h"
#include "selection_capture/selection_commands.h"
#include "selection_capture/snapshot.h"
#include "selection_capture/speech.h"
#include "selection_capture/view.h"
#include "selection_capture/windows.h"

namespace larkwell {

using platform::InvokeRequest;
using namespace selection;

namespace {

using selection::failure;
using selection::kWrongWindowMessage;
using selection::reject;

constexpr std::string_view kBadPieceMessage = "朗读内容无效或过长";
constexpr std::string_view kNoTranslationMessage = "未能取得译文";
constexpr std::string_view kTargetLanguages[] = {"zh-CN", "en-US", "ja-JP", "ko-KR",
                                                 "fr-FR", "de-DE", "es-ES", "ru-RU"};
constexpr std::size_t kLongestTranslatedText = 5000;
constexpr std::size_t kLongestTranslation = 20000;
constexpr std::size_t kLongestSpokenPiece = 500;

// Two blocking steps: the data folder of the open store, then the service call with it.
Result<json::Value> run_selection_service(platform::App& app, std::string_view path, json::SortedValue body) {
  auto folder = run_blocking_command([&] {
    return with_storage(app, [](OpenStorage& s) -> Result<std::filesystem::path> { return s.app_data_dir; });
  });
  if (!folder.ok()) return std::move(folder).error();
  try {
    return call_selection_service(*folder, path, std::move(body));
  } catch (...) {
    return failure("快捷服务未完成");
  }
}

// On the window thread: the translation replaces the card's earlier one, while the card still
// shows this capture for translation.
Status store_selection_translation(platform::App& app, SelectionTranslation translation) {
  return run_on_window_thread_and_wait(app, [&app, translation = std::move(translation)]() -> Status {
    SelectionState& state = *selection_state(app);
    LARKWELL_TRY_STATUS(read_current_capture(state, translation.epoch, translation.capture_id));
    LARKWELL_TRY_STATUS(check_current_selection_action(state, "translate"));
    auto slot = state.speech.lock();
    if (!slot) return failure(kSpeechUnavailableMessage);
    (*slot)->translation = translation;
    return {};
  });
}

// The current capture for `action`, checked again after the call.
Status still_current(SelectionState& state, std::uint64_t epoch, std::uint64_t id, std::string_view action) {
  LARKWELL_TRY_STATUS(read_current_capture(state, epoch, id));
  return check_current_selection_action(state, action);
}

}  // namespace

void larkwell_selection_translate(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::string language, args.text("targetLanguage"));
  if (request.window != kCardLabel) return reject(request, kWrongWindowMessage);
  SelectionState& state = *selection_state(*request.app);
  auto capture = read_current_capture(state, epoch, id);
  if (!capture.ok()) return (void)request.resolver.reject(capture.message());
  if (Status mode = check_current_selection_action(state, "translate"); !mode.ok()) {
    return (void)request.resolver.reject(mode.message());
  }
  if (utf16_length(capture->text) > kLongestTranslatedText)
    return reject(request, "一次可翻译5000字以内，请缩小选区");
  if (std::find(std::begin(kTargetLanguages), std::end(kTargetLanguages), language) ==
      std::end(kTargetLanguages)) {
    return reject(request, "目标语言无效");
  }
  json::SortedValue body = {
      {"requestId", new_uuid_v4()}, {"text", capture->text}, {"targetLanguage", language}};
  run_command_job(request, [epoch, id, language, body = std::move(body)](InvokeRequest& r) mutable {
    platform::App& app = *r.app;
    auto answer = run_selection_service(app, "selection/translate", std::move(body));
    if (!answer.ok()) return (void)r.resolver.reject(answer.message());
    // The user may have selected other text, closed the card or switched it meanwhile.
    if (Status still = still_current(*selection_state(app), epoch, id, "translate"); !still.ok()) {
      return (void)r.resolver.reject(still.message());
    }
    const json::Value* target = nullptr;
    if (answer->is_object()) {
      if (auto it = answer->find("targetText"); it != answer->end()) target = &*it;
    }
    if (!target || !target->is_string() || target->get_ref<const std::string&>().empty() ||
        utf16_length(target->get_ref<const std::string&>()) > kLongestTranslation) {
      return reject(r, kNoTranslationMessage);
    }
    if (Status stored = store_selection_translation(app, {target->get<std::string>(), language, epoch, id});
        !stored.ok()) {
      return (void)r.resolver.reject(stored.message());
    }
    r.resolver.resolve(std::move(answer).value());
  });
}

void larkwell_selection_speech(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  LARKWELL_ARG(std::string text, args.text("text"));
  LARKWELL_ARG(std::string request_id, args.text("requestId"));
  if (request.window != kToolbarLabel) return reject(request, kWrongWindowMessage);
  SelectionState& state = *selection_state(*request.app);
  SpeechStatus status;
  {
    auto slot = state.speech.lock();
    if (!slot) return reject(request, kSpeechUnavailableMessage);
    auto current = snapshot_speech_status(**slot, id);
    if (!current.ok()) return (void)request.resolver.reject(current.message());
    status = std::move(current).value();
  }
  // Only a piece of the text being read, in a size the service takes, under a request id. Both are
  // UTF-8, so a byte match starts and ends on whole characters.
  const std::size_t units = utf16_length(text);
  if (units < 1 || units > kLongestSpokenPiece || status.text.find(text) == std::string::npos ||
      !parse_uuid(request_id)) {
    return reject(request, kBadPieceMessage);
  }
  json::SortedValue body = {
      {"requestId", request_id}, {"text", text}, {"voice", status.voice}, {"speedPercent", 0}};
  run_command_job(request, [id, body = std::move(body)](InvokeRequest& r) mutable {
    platform::App& app = *r.app;
    auto answer = run_selection_service(app, "selection/tts", std::move(body));
    if (!answer.ok()) return (void)r.resolver.reject(answer.message());
    // A read-aloud stopped or replaced meanwhile never receives late audio.
    {
      auto slot = selection_state(app)->speech.lock();
      if (!slot) return reject(r, kSpeechUnavailableMessage);
      if (auto current = snapshot_speech_status(**slot, id); !current.ok()) {
        return (void)r.resolver.reject(current.message());
      }
    }
    r.resolver.resolve(std::move(answer).value());
  });
}

void larkwell_selection_recognize(InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::uint64_t epoch, args.required("epoch", json::read_u64));
  LARKWELL_ARG(std::uint64_t id, args.required("id", json::read_u64));
  if (request.window != kCardLabel) return reject(request, kWrongWindowMessage);
  auto state = selection_state(*request.app);
  auto capture = read_current_capture(*state, epoch, id);
  if (!capture.ok()) return (void)request.resolver.reject(capture.message());
  auto guard = acquire_selection_busy_flag(state);
  if (!guard.ok()) return (void)request.resolver.reject(guard.message());
  auto held = std::make_shared<SelectionBusyGuard>(std::move(guard).value());
  if (Status mode = check_current_selection_action(*state, "generate"); !mode.ok()) {
    return (void)request.resolver.reject(mode.message());
  }
  std::shared_ptr<RecognitionBusyGuard> recognising = RecognitionBusyGuard::take();
  if (!recognising) return reject(request, kRecognitionBusyMessage);
  run_command_job(request,
                  [held, recognising, epoch, id, text = std::move(capture)->text](InvokeRequest& r) mutable {
                    platform::App& app = *r.app;
                    Result<std::vector<std::string>> drafts = failure("划词整理未完成");
                    try {
                      drafts = run_selection_recognition(app, text);
                    } catch (...) {
                      // The job's end clears the recognition flag all the same.
                    }
                    recognising.reset();
                    if (!drafts.ok()) {
                      held->clear_selection_busy_flag();
                      return (void)r.resolver.reject(drafts.message());
                    }
                    // Drafts of a capture the user has since replaced are dropped.
                    if (auto still = read_current_capture(*selection_state(app), epoch, id); !still.ok()) {
                      held->clear_selection_busy_flag();
                      return (void)r.resolver.reject(still.message());
                    }
                    std::string answer = "[";
                    for (std::size_t i = 0; i < drafts->size(); ++i) {
                      if (i) answer += ',';
                      answer += (*drafts)[i];
                    }
                    answer += ']';
                    held->clear_selection_busy_flag();
                    r.resolver.resolve_text(std::move(answer));
                  });
}

}  // namespace larkwell
