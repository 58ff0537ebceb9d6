#pragma once
// Official extraction: captured text (or a screenshot's pictures) becomes task drafts through the
// official service for a signed-in user, one task (`extract`) or up to 20 from a selection
// (`extract-batch`). Every request is resumable: before it leaves, its request id, text, time
// context, kind and mode are stored in the secret entry `official-extraction`; when it ends in a
// time-out, a broken connection, an unreadable answer or "request_in_progress", or the program ends
// first, the next extraction of the same content by the same account sends the same request id
// and time context again. Any other end removes the record.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "extraction/extraction_prompt.h"
#include "official/official_client.h"
#include "official/official_state.h"
#include "platform/app.h"
#include "recognition/smart_arrange.h"
#include "records/extraction_answer.h"

namespace larkwell {

inline constexpr std::size_t kLargestBatch = 20;

// Single mode, for the capture features: one draft, or the user message.
Result<ExtractedDraft> official_extract_capture(OfficialServiceState& state,
                                                const std::filesystem::path& data_directory,
                                                std::string_view text, const ExtractionContext& context,
                                                const std::optional<std::vector<std::string>>& images,
                                                std::shared_ptr<DiagnosticsSink> diagnostics);

// Batch mode, for the selection card: 0 to 20 drafts, or the user message.
Result<std::vector<ExtractedDraft>> official_extract_selection(OfficialServiceState& state,
                                                               const std::filesystem::path& data_directory,
                                                               std::string_view text,
                                                               const ExtractionContext& context);

// The core, run under the OfficialServiceState lock whose pending slot it is given.
Result<std::vector<ExtractedDraft>> run_official_extraction(
    const OfficialClient& client, std::optional<PendingExtraction>& slot, std::string_view text,
    const ExtractionContext& context, const std::optional<std::vector<std::string>>& images, bool batch);

ServiceResult<std::optional<PendingExtraction>> load_pending_extraction(const OfficialClient& client,
                                                                        std::string_view account_id);
ServiceStatus clear_pending_extraction(const OfficialClient& client, const PendingExtraction& pending,
                                       std::string_view account_id, MonotonicTime start);

Result<std::vector<ExtractedDraft>> map_extracted_tasks(const std::vector<extraction::Task>& tasks,
                                                        bool batch);
std::vector<DateWarning> collect_extraction_date_warnings(const std::vector<std::string>& codes);

// Where a recognition's extraction goes: the user's own provider (smart arrange's own key) or the
// official service, with the data directory and the local time taken as the choice was read; the
// user message when smart arrange is off or unreadable. Whether the official service can serve
// now is not asked here (the capture recognitions ask it, the selection card lets the request tell).
struct RecognitionRoute {
  std::optional<SmartArrangeRoute> own_key;  // none: the official service
  std::filesystem::path data_directory;
  OffsetDateTime now;
};
Result<RecognitionRoute> resolve_smart_arrange_route(platform::App& app);

// The job of the selection card's recognition: the drafts in their JSON form, through the
// official service or the user's own key as smart arrange is set, or the user message.
Result<std::vector<std::string>> run_selection_recognition(platform::App& app, std::string_view text);

}  // namespace larkwell
