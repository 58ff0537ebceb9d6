#include "capture_shortcut/recognize_selection.h"

#include <charconv>

#include "base/text.h"
#include "json/read.h"
#include "kit/commands.h"
#include "recognition/recognition_busy.h"
#include "recognition/recognition_log.h"
#include "records/recognition_result_json.h"

namespace larkwell::capture {
namespace {

constexpr std::string_view kNoTargetWindow = "没有记录到按下快捷键时的选区窗口，请重新选择后重试";
constexpr std::string_view kNoTargetProcess = "没有记录到选区所属程序，请重新选择后重试";
constexpr std::string_view kNothingCopied = "没有检测到复制的文字或图片，请先选中内容后重试";
constexpr std::string_view kFallbackTail = "选中内容已带入待办草稿，请检查并保存，或稍后重试智能整理";

std::string append_notice(std::string message, const std::optional<std::string>& notice) {
  return notice ? join_messages(std::move(message), *notice) : message;
}

// "+4200" and "-42" read; no spaces, nothing else.
std::optional<std::int64_t> read_window_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (!negative && magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  if (negative && magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

RecognitionResult recognize_copied(platform::App& app, const ClipboardCapture& copy) {
  auto route = resolve_recognition_route(app);
  if (!route) return selection_fallback_draft(route.message(), copy);
  return recognize_capture(app, *route, copy);
}

}  // namespace

std::optional<std::string> combine_notices(const std::optional<std::string>& capture,
                                           const std::optional<std::string>& restore) {
  if (capture && restore) return join_messages(*capture, *restore);
  return capture ? capture : restore;
}

RecognitionResult selection_fallback_draft(const std::string& reason, const ClipboardCapture& copy) {
  RecognitionDraft draft{copy.attachment_ids, std::nullopt, std::nullopt};
  if (!is_blank(copy.captured_text)) draft.note = copy.captured_text;
  return LocalRecognition{std::move(draft), join_messages(append_notice(reason, copy.notice), kFallbackTail),
                          true};
}

void larkwell_recognize_selection(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string trigger, args.text("triggerKey"));
  LARKWELL_ARG(std::optional<std::string> window_text, args.optional_text("targetWindow"));
  LARKWELL_ARG(std::optional<std::uint32_t> process, args.optional("targetProcessId", json::read_u32));
  std::shared_ptr<RecognitionBusyGuard> recognising = RecognitionBusyGuard::take();
  if (!recognising) return (void)request.resolver.reject(std::string(kRecognitionBusyMessage));
  if (!request.app->window("main"))
    return (void)request.resolver.reject("待办窗口不可用，无法安全恢复剪贴板");
  std::optional<std::int64_t> window = window_text ? read_window_text(*window_text) : std::nullopt;
  if (!window || *window == 0) return (void)request.resolver.reject(std::string(kNoTargetWindow));
  if (!process || *process == 0) return (void)request.resolver.reject(std::string(kNoTargetProcess));
  const auto target_window = static_cast<std::uint64_t>(*window);
  const auto target_process = static_cast<pid_t>(*process);
  run_command_job(request,
                  [recognising, trigger, target_window, target_process](platform::InvokeRequest& r) mutable {
                    platform::App& app = *r.app;
                    Result<RecognitionResult> result = fail("选中内容快捷整理未完成");
                    try {
                      auto copied = copy_foreground_selection(app, trigger, target_window, target_process);
                      if (!copied) {
                        result = fail(copied.message());
                      } else {
                        ClipboardCapture capture = std::move(copied->capture);
                        capture.notice = combine_notices(capture.notice, copied->restore_notice);
                        if (is_blank(capture.captured_text) && capture.attachment_ids.empty()) {
                          result = fail(append_notice(std::string(kNothingCopied), capture.notice));
                        } else {
                          result = recognize_copied(app, capture);
                        }
                      }
                    } catch (...) {
                      // The job's end clears the recognition flag all the same.
                    }
                    write_recognition_log(app, "selection-shortcut", std::nullopt, result);
                    recognising.reset();
                    if (!result) return (void)r.resolver.reject(result.message());
                    r.resolver.resolve_text(encode_draft_result(*result));
                  });
}

}  // namespace larkwell::capture
