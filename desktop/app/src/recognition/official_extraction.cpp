#include "recognition/official_extraction.h"

#include "base/text.h"
#include "base/uuid.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "official/official_session.h"
#include "recognition/ai_http.h"
#include "recognition/smart_arrange.h"
#include "records/extraction_answer_json.h"
#include "secrets/secret_store.h"
#include "store/preference_records.h"

namespace larkwell {
namespace {

constexpr std::string_view kExtractionEntry = "official-extraction";
constexpr std::string_view kCaptureInputMessage = "请提供不超过 12000 字的任务文字";

std::string_view wire_kind(bool from_ocr) { return from_ocr ? "ocr" : "text"; }

// A failure that leaves the request unsettled: the same request may still be answered.
bool keeps_record(std::string_view code) {
  return code == "timeout" || code == "network" || code == "response" || code == "request_in_progress";
}

std::optional<std::string> text_if_string(const json::SortedValue& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

class Recorder {
 public:
  explicit Recorder(const OfficialClient& client) : sink_(client.diagnostics.get()) {}
  void operator()(OperationStage stage, std::optional<ErrorCode> code,
                  std::optional<std::string_view> request_id, std::optional<std::string_view> account,
                  MonotonicTime start) const {
    record_operation_outcome(sink_, OperationKind::official_extract, stage, code, request_id, account, start);
  }

 private:
  DiagnosticsSink* sink_;
};

std::optional<ErrorCode> code_of(const ServiceError& error) { return classify_official_error_code(error); }

}  // namespace

std::vector<DateWarning> collect_extraction_date_warnings(const std::vector<std::string>& codes) {
  std::vector<DateWarning> warnings;
  for (const std::string& code : codes) {
    if (code == "invalid_due_date")
      warnings.push_back(DateWarning::InvalidDueDate);
    else if (code == "invalid_received_date")
      warnings.push_back(DateWarning::InvalidReceivedDate);
  }
  return warnings;
}

Result<std::vector<ExtractedDraft>> map_extracted_tasks(const std::vector<extraction::Task>& tasks,
                                                        bool batch) {
  std::vector<ExtractedDraft> drafts;
  auto trimmed = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    std::string value = trim_white_space(*text);
    if (value.empty()) return std::nullopt;
    return value;
  };
  for (const extraction::Task& task : tasks) {
    ExtractedDraft draft;
    draft.title = trimmed(task.title);
    draft.note = trimmed(task.note);
    if (!draft.title && (batch || !draft.note)) return draft_failure(DraftError::NoTask);
    draft.warnings = collect_extraction_date_warnings(task.warnings);
    if (draft.title) draft.customer_name = task.customer_name;
    draft.received_at = task.received_at;
    draft.due_at = task.due_at;
    drafts.push_back(std::move(draft));
  }
  return drafts;
}

ServiceResult<std::optional<PendingExtraction>> load_pending_extraction(const OfficialClient& client,
                                                                        std::string_view account_id) {
  Result<std::optional<std::string>> text =
      read_secret(secrets_folder(client.data_directory), kExtractionEntry);
  if (!text.ok()) return make_official_error("storage", "待恢复的整理记录无法读取");
  if (!*text) return std::optional<PendingExtraction>();
  Result<StoredExtraction> stored = parse_stored_extraction(**text);
  if (!stored.ok()) return make_official_error("storage", "待恢复的整理记录无效");
  // Another address's or account's record is not this one's to send; it stays until replaced.
  if (stored->base != client.base_text || stored->account_id != account_id)
    return std::optional<PendingExtraction>();
  std::optional<OffsetDateTime> now = parse_rfc3339_offset(stored->now);
  if (!now) return make_official_error("storage", "待恢复的整理日期无效");
  if (stored->kind != "ocr" && stored->kind != "text")
    return make_official_error("storage", "待恢复的整理来源无效");
  if (!parse_uuid(stored->request_id) || scalar_count(stored->text) > kExtractionTextLimit) {
    return make_official_error("storage", "待恢复的整理记录无效");
  }
  return std::optional<PendingExtraction>(
      PendingExtraction{std::move(stored->base), std::move(stored->account_id), std::move(stored->request_id),
                        std::move(stored->text), *now, stored->kind == "ocr", stored->batch});
}

ServiceStatus clear_pending_extraction(const OfficialClient& client, const PendingExtraction& pending,
                                       std::string_view account_id, MonotonicTime start) {
  const bool removed = remove_secret(secrets_folder(client.data_directory), kExtractionEntry).ok();
  Recorder{client}(OperationStage::persist,
                   removed ? std::nullopt : std::optional<ErrorCode>(ErrorCode::storage), pending.request_id,
                   account_id, start);
  if (!removed) return make_official_error("storage", "整理已结束，但本机恢复状态未能更新");
  return {};
}

Result<std::vector<ExtractedDraft>> run_official_extraction(
    const OfficialClient& client, std::optional<PendingExtraction>& slot, std::string_view text,
    const ExtractionContext& context, const std::optional<std::vector<std::string>>& images, bool batch) {
  const Recorder record(client);
  const MonotonicTime t0 = monotonic_now();

  // 1. The account.
  ServiceResult<Credentials> first = ensure_access_token(client);
  record(OperationStage::prepare, first.ok() ? std::nullopt : code_of(first.error()), std::nullopt,
         std::nullopt, t0);
  if (!first.ok()) return fail(first.error().message);
  const std::string account_id = first->account_id;

  // 2. The pending record, from memory when it is this address's and account's.
  if (!(slot && slot->base == client.base_text && slot->account_id == account_id)) {
    ServiceResult<std::optional<PendingExtraction>> loaded = load_pending_extraction(client, account_id);
    record(OperationStage::prepare, loaded.ok() ? std::nullopt : code_of(loaded.error()), std::nullopt,
           account_id, t0);
    if (!loaded.ok()) return fail(loaded.error().message);
    slot = std::move(*loaded);
  }

  // 3, 4. Reuse it for the same content, else store a new one before anything is sent.
  const bool same = slot && slot->base == client.base_text && slot->account_id == account_id &&
                    slot->batch == batch && slot->text == text && slot->from_ocr == context.from_ocr;
  if (!same) {
    PendingExtraction fresh{client.base_text, account_id,       new_uuid_v4(), std::string(text),
                            context.now,      context.from_ocr, batch};
    const std::string stored = write_stored_extraction_json(
        StoredExtraction{batch, fresh.base, fresh.account_id, fresh.request_id, fresh.text,
                         format_rfc3339_offset(fresh.now), std::string(wire_kind(fresh.from_ocr))});
    const bool written = write_secret(secrets_folder(client.data_directory), kExtractionEntry, stored).ok();
    record(OperationStage::persist, written ? std::nullopt : std::optional<ErrorCode>(ErrorCode::storage),
           fresh.request_id, account_id, t0);
    if (!written) return fail("整理恢复记录无法保存，尚未发送请求");
    slot = std::move(fresh);
  }

  // 5. The body; a repeated request carries the first one's id and time context.
  json::SortedValue body = json::SortedValue::object();
  body["context"] = json::SortedValue{{"now", format_rfc3339_offset(slot->now)}};
  if (images) body["imageBase64s"] = *images;
  body["kind"] = std::string(wire_kind(slot->from_ocr));
  body["requestId"] = slot->request_id;
  body["text"] = std::string(text);

  // 6, 7. A token, then the request.
  const MonotonicTime t1 = monotonic_now();
  const std::string_view path = batch ? "extract-batch" : "extract";
  ServiceResult<extraction::Extraction> answer = [&]() -> ServiceResult<extraction::Extraction> {
    ServiceResult<Credentials> current = ensure_access_token(client);
    if (!batch) {
      record(OperationStage::prepare, current.ok() ? std::nullopt : code_of(current.error()), std::nullopt,
             std::nullopt, t1);
    }
    if (!current.ok()) return std::move(current).error();
    ServiceResult<extraction::Extraction> sent = send_official_request(
        client, HttpMethod::post, path, &body, &current->access_token, parse_extraction);
    // 8. Request and parse records of the single mode; an unreadable answer was still answered.
    if (!batch) {
      const std::optional<std::string> request_id = text_if_string(body, "requestId");
      const bool answered = sent.ok() || sent.error().code == "response";
      record(OperationStage::request, answered ? std::nullopt : code_of(sent.error()), request_id,
             current->account_id, t1);
      if (answered) {
        record(OperationStage::parse,
               sent.ok() ? std::nullopt : std::optional<ErrorCode>(ErrorCode::invalid_response), request_id,
               current->account_id, t1);
      }
    }
    return sent;
  }();

  // 9. A failure: the record stays for a request that may still be settled, else it goes.
  if (!answer.ok()) {
    if (keeps_record(answer.error().code)) return fail(answer.error().message);
    ServiceStatus cleared = clear_pending_extraction(client, *slot, account_id, t0);
    if (!cleared.ok()) return fail(cleared.error().message);
    slot.reset();
    return fail(answer.error().message);
  }

  // 10. Settled: the record goes first, so that a refused answer is not sent again.
  ServiceStatus cleared = clear_pending_extraction(client, *slot, account_id, t0);
  if (!cleared.ok()) return fail(cleared.error().message);
  slot.reset();
  extraction::Task& task = answer->task;
  if (!batch) return map_extracted_tasks({std::move(task)}, false);
  if (!task.tasks) return fail("整理服务尚未支持多条待办，请稍后重试");
  if (task.tasks->size() > kLargestBatch) return fail("整理结果过多，请缩小选区");
  return map_extracted_tasks(*task.tasks, true);
}

Result<ExtractedDraft> official_extract_capture(OfficialServiceState& state,
                                                const std::filesystem::path& data_directory,
                                                std::string_view text, const ExtractionContext& context,
                                                const std::optional<std::vector<std::string>>& images,
                                                std::shared_ptr<DiagnosticsSink> diagnostics) {
  const bool no_images = !images || images->empty();
  if ((no_images && trim_white_space(text).empty()) || scalar_count(text) > kExtractionTextLimit) {
    return fail(std::string(kCaptureInputMessage));
  }
  auto slots = state.slots.lock();
  if (!slots) return fail(std::string(kOfficialStateBrokenMessage));
  const MonotonicTime start = monotonic_now();
  ServiceResult<OfficialClient> client = build_official_client(data_directory, kOfficialRequestTimeout);
  if (!client.ok()) {
    record_operation_outcome(diagnostics.get(), OperationKind::official_extract, OperationStage::prepare,
                             classify_official_error_code(client.error()), std::nullopt, std::nullopt, start);
    return fail(client.error().message);
  }
  client->diagnostics = std::move(diagnostics);
  LARKWELL_TRY(std::vector<ExtractedDraft> drafts,
               run_official_extraction(*client, (*slots)->pending_extraction, text, context, images, false));
  return std::move(drafts.front());
}

Result<std::vector<ExtractedDraft>> official_extract_selection(OfficialServiceState& state,
                                                               const std::filesystem::path& data_directory,
                                                               std::string_view text,
                                                               const ExtractionContext& context) {
  Result<ExtractionPrompt, DraftError> check = build_batch_extraction_prompt(text, context);
  if (!check.ok()) return draft_failure(check.error());
  auto slots = state.slots.lock();
  if (!slots) return fail(std::string(kOfficialStateBrokenMessage));
  ServiceResult<OfficialClient> client = build_official_client(data_directory, kOfficialRequestTimeout);
  if (!client.ok()) return fail(client.error().message);
  return run_official_extraction(*client, (*slots)->pending_extraction, text, context, std::nullopt, true);
}

Result<RecognitionRoute> resolve_smart_arrange_route(platform::App& app) {
  return with_storage(app, "无法读取智能整理设置", [](OpenStorage& open) -> Result<RecognitionRoute> {
    LARKWELL_TRY(SmartArrangePreferences preferences, load_smart_arrange_preferences(open.connection));
    if (!preferences.enabled) return fail("智能整理尚未开启");
    RecognitionRoute route{std::nullopt, open.app_data_dir, to_local_offset(to_time_point(wall_now()))};
    if (preferences.source == SmartArrangeSource::byok) {
      LARKWELL_TRY(SmartArrangeRoute own, resolve_smart_arrange_source(open));
      route.own_key = std::move(own);
    }
    return route;
  });
}

Result<std::vector<std::string>> run_selection_recognition(platform::App& app, std::string_view text) {
  LARKWELL_TRY(RecognitionRoute source, resolve_smart_arrange_route(app));

  const ExtractionContext context{source.now, false};
  Result<ExtractionPrompt, DraftError> prompt = build_batch_extraction_prompt(text, context);
  if (!prompt.ok()) return draft_failure(prompt.error());

  std::vector<ExtractedDraft> drafts;
  if (source.own_key) {
    Result<platform::net::HttpsClient, AiError> client = build_ai_client();
    if (!client.ok()) return fail(ai_error_message(client.error()));
    Result<std::string, AiError> content =
        request_ai_batch_extraction(*client, source.own_key->provider, source.own_key->api_key, *prompt);
    if (!content.ok()) return fail(ai_error_message(content.error()));
    Result<std::vector<ExtractedDraft>, DraftError> parsed = parse_ai_batch_json(*content, context);
    if (!parsed.ok()) return draft_failure(parsed.error());
    drafts = std::move(parsed).value();
  } else {
    LARKWELL_TRY(drafts, official_extract_selection(app.state<OfficialServiceState>(), source.data_directory,
                                                    text, context));
  }
  std::vector<std::string> written;
  for (const ExtractedDraft& draft : drafts) written.push_back(write_extracted_draft(draft));
  return written;
}

}  // namespace larkwell
