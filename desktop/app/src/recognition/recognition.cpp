#include "recognition/recognition.h"

#include "base/text.h"
#include "kit/commands.h"
#include "kit/copy_lock.h"
#include "kit/diagnostics_sink.h"
#include "recognition/ai_http.h"
#include "recognition/recognition_busy.h"
#include "recognition/recognition_log.h"
#include "recognition/screenshot_extraction.h"
#include "recognition/screenshot_ocr.h"
#include "recognition/smart_arrange.h"
#include "records/recognition_result_json.h"

namespace larkwell {

namespace {

constexpr std::string_view kRefusedToArrange = "未能整理出待办";
constexpr std::string_view kScreenshotRefused = "未能从截图整理出待办，可换更清晰的截图或手动填写";
constexpr std::string_view kClipboardIncomplete = "读取剪贴板未完成";
constexpr std::string_view kAttachmentIncomplete = "读取附件识别未完成";

std::string kept_attachments_message(std::size_t count) {
  return "已保留 " + std::to_string(count) + " 个附件，暂未识别出可整理的待办内容";
}

ExtractionOutcome outcome_of(Result<ExtractedDraft> extracted) {
  if (!extracted.ok()) return std::move(extracted).error();
  return std::move(extracted).value();
}

bool is_message(const ExtractionOutcome& outcome) { return std::holds_alternative<Error>(outcome); }

// The byte length of the first `count` characters of valid UTF-8.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return i;
    ++seen;
  }
  return text.size();
}

Result<RecognitionResult> recognize_clipboard(platform::App& app) {
  LARKWELL_TRY(RecognitionRoute route, resolve_recognition_route(app));
  ClipboardCapture capture;
  {
    // Held around the read alone; the capture stores attachments under the store lock inside it.
    LARKWELL_TRY(selection::SelectionCopyGuard guard, selection::acquire_selection_copy_mutex());
    capture = capture_clipboard(app, false, false);
  }
  return recognize_capture(app, route, capture);
}

Result<RecognitionResult> recognize_attachment(platform::App& app, const std::string& id) {
  LARKWELL_TRY(RecognitionRoute route, resolve_recognition_route(app));
  const ExtractionOutcome outcome = extract_from_screenshot(app, route, id, recognition_context(route, true));
  return build_recognition_result(RecognitionDraft{{id}, std::nullopt, std::nullopt}, outcome, std::nullopt);
}

// The command's frame: the flag is taken before the job and let go when the job ends (also when
// it is dropped unrun); the job logs its outcome first.
template <class Recognize>
void run_recognition_command(platform::InvokeRequest& request, std::string_view mode,
                             std::optional<std::string> id, std::string_view incomplete,
                             Recognize recognize) {
  std::shared_ptr<RecognitionBusyGuard> recognising = RecognitionBusyGuard::take();
  if (!recognising) return (void)request.resolver.reject(std::string(kRecognitionBusyMessage));
  run_command_job(request, [recognising, mode, id = std::move(id), incomplete,
                            recognize = std::move(recognize)](platform::InvokeRequest& r) mutable {
    Result<RecognitionResult> result = fail(std::string(incomplete));
    try {
      result = recognize(*r.app);
    } catch (...) {
      // Answered as incomplete; the flag is cleared all the same.
    }
    write_recognition_log(*r.app, mode, id, result);
    recognising.reset();
    if (!result.ok()) return (void)r.resolver.reject(result.message());
    r.resolver.resolve_text(encode_draft_result(*result));
  });
}

}  // namespace

std::string join_messages(std::string first, std::string_view second) {
  first += "；";
  first += second;
  return first;
}

RecognitionResult build_recognition_result(RecognitionDraft draft, const ExtractionOutcome& outcome,
                                           const std::optional<std::string>& notice) {
  if (std::holds_alternative<std::monostate>(outcome)) {
    return LocalRecognition{std::move(draft), notice.value_or("未读出文字，请手动填写"), std::nullopt};
  }
  if (const auto* failed = std::get_if<Error>(&outcome)) {
    std::optional<bool> failure;
    std::string text = failed->message;
    if (failed->kind == kNothingArranged) {
      if (!draft.attachment_paths.empty()) text = kept_attachments_message(draft.attachment_paths.size());
    } else {
      failure = true;
    }
    if (notice) text = join_messages(std::move(text), *notice);
    return LocalRecognition{std::move(draft), std::move(text), failure};
  }
  const ExtractedDraft& d = std::get<ExtractedDraft>(outcome);
  if (!d.title || is_blank(*d.title)) {
    const std::string found = "已读取内容，暂未识别出可整理的待办内容；关键信息已填入备注";
    return LocalRecognition{RecognitionDraft{std::move(draft.attachment_paths), d.customer_name, d.note},
                            notice ? join_messages(*notice, found) : found, std::nullopt};
  }
  const std::vector<std::string_view> warnings = draft_warning_messages(d.warnings);
  std::optional<std::string> message;
  if (!warnings.empty()) {
    std::string joined(warnings.front());
    for (std::size_t i = 1; i < warnings.size(); ++i) joined = join_messages(std::move(joined), warnings[i]);
    message = notice ? join_messages(*notice, joined) : joined;
  } else {
    message = notice;
  }
  AiDraft ai{trim_white_space(*d.title),
             std::move(draft.attachment_paths),
             d.customer_name,
             d.note,
             d.received_at,
             d.due_at};
  return AiRecognition{std::move(ai), std::move(message)};
}

Result<RecognitionRoute> resolve_recognition_route(platform::App& app) {
  LARKWELL_TRY(RecognitionRoute route, resolve_smart_arrange_route(app));
  if (!route.own_key) {
    LARKWELL_TRY(OfficialAvailability official, query_smart_arrange_status(route.data_directory));
    if (!official.available) return fail(std::move(official.message));
  }
  return route;
}

ExtractionContext recognition_context(const RecognitionRoute& route, bool text_absent) {
  return ExtractionContext{route.now, text_absent};
}

ExtractionOutcome run_extraction(platform::App& app, const RecognitionRoute& route, std::string_view text,
                                 const ExtractionContext& context,
                                 const std::optional<std::vector<std::string>>& screenshots) {
  std::shared_ptr<DiagnosticsSink> diagnostics = app.try_state<DiagnosticsSink>();
  ExtractionOutcome outcome =
      route.own_key
          ? outcome_of(extract_with_byok_provider(route.own_key->provider, route.own_key->api_key, text,
                                                  context, screenshots, diagnostics.get()))
          : outcome_of(official_extract_capture(app.state<OfficialServiceState>(), route.data_directory, text,
                                                context, screenshots, std::move(diagnostics)));
  if (const auto* failed = std::get_if<Error>(&outcome);
      failed && context.from_ocr && failed->message.find(kRefusedToArrange) != std::string::npos) {
    outcome = fail(std::string(kScreenshotRefused));
  }
  return outcome;
}

ExtractionOutcome extract_from_screenshot(platform::App& app, const RecognitionRoute& route,
                                          std::string_view id, const ExtractionContext& context) {
  Result<std::vector<std::string>> screenshot = load_screenshot_for_extraction(app, id);
  if (!route.own_key) {
    if (!screenshot.ok()) return fail("截图无法识别：" + screenshot.message() + "，请重试或换更清晰的截图");
    return run_extraction(app, route, "", context, *screenshot);
  }
  if (screenshot.ok()) {
    ExtractionOutcome seen = run_extraction(app, route, "", context, *screenshot);
    if (!is_message(seen)) return seen;
  }
  // The picture's failure is not shown: the text route decides.
  Result<std::string> text = read_screenshot_text(app, id);
  if (!text.ok()) return std::move(text).error();
  return run_extraction(app, route, cap_ocr_text(*text), context, std::nullopt);
}

Result<std::string> read_screenshot_text(platform::App& app, std::string_view id) {
  LARKWELL_TRY(std::filesystem::path path, locate_screenshot(app, id));
  return recognize_screenshot_text(path);
}

std::string cap_ocr_text(std::string_view text) {
  std::string trimmed = trim_white_space(text);
  if (scalar_count(trimmed) <= kOcrTextLimit) return trimmed;
  trimmed.resize(prefix_bytes(trimmed, kOcrTextLimit));
  trimmed += kOcrTextCutMark;
  return trimmed;
}

RecognitionResult recognize_capture(platform::App& app, const RecognitionRoute& route,
                                    const ClipboardCapture& capture) {
  RecognitionDraft draft{capture.attachment_ids, std::nullopt, std::nullopt};
  const bool text_absent = is_blank(capture.captured_text);
  const ExtractionContext context = recognition_context(route, text_absent);
  if (!text_absent) {
    // The text goes as read: not trimmed, not shortened.
    ExtractionOutcome outcome = run_extraction(app, route, capture.captured_text, context, std::nullopt);
    if (is_message(outcome)) draft.note = capture.captured_text;
    return build_recognition_result(std::move(draft), outcome, capture.notice);
  }
  if (capture.image_attachment_id) {
    return build_recognition_result(
        std::move(draft), extract_from_screenshot(app, route, *capture.image_attachment_id, context),
        capture.notice);
  }
  std::string message = capture.notice ? *capture.notice
                        : capture.attachment_ids.empty()
                            ? "剪贴板中没有可整理或保存的内容"
                            : kept_attachments_message(capture.attachment_ids.size());
  return LocalRecognition{std::move(draft), std::move(message), std::nullopt};
}

void larkwell_recognize_clipboard(platform::InvokeRequest& request) {
  run_recognition_command(request, "clipboard", std::nullopt, kClipboardIncomplete, recognize_clipboard);
}

void larkwell_recognize_attachment(platform::InvokeRequest& request) {
  ArgReader args(request);
  LARKWELL_ARG(std::string id, args.text("id"));
  run_recognition_command(request, "attachment", id, kAttachmentIncomplete,
                          [id](platform::App& app) { return recognize_attachment(app, id); });
}

}  // namespace larkwell
