#pragma once
// Schema version 12: the attachment folder moves from the plain to the named layout. The upgrade
// takes the database exclusively, saves its before-copies, records a plan with a token, has the
// layout migration build the index and commit the new layout, and marks itself complete; a later
// start resumes or rolls back an attempt that a crash or a failure left unfinished.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "local/storage.h"

namespace larkwell {

inline constexpr std::string_view kPendingMarker = "attachment_names_v12_pending";
inline constexpr std::string_view kPlanStartedMarker = "attachment_names_v12_plan_started";
inline constexpr std::string_view kCompleteMarker = "attachment_names_v12_complete";
inline constexpr std::string_view kAttachmentUpgradeCopyPrefix = "larkwell-before-attachment-names-v12-";

// Runs or settles the upgrade on the storage being opened; `write_zip` writes its ZIP before-copy.
Status upgrade_attachment_names(OpenStorage& store, bool existed_before, const BackupZipWriter& write_zip);

// With a token: records the plan (user_version 12 when below 13). Without: clears it (11).
Status record_attachment_upgrade_plan(OpenStorage& store, const std::optional<std::string>& token);
Status start_attachment_layout_commit(sqlite::Connection& connection, std::string_view token,
                                      const AttachmentRoot& root);
Status mark_attachment_upgrade_complete(OpenStorage& store);

}  // namespace larkwell
