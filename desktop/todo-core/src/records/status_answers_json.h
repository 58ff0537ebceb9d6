#pragma once
// Compact JSON of the update, capture shortcut and semantic search answers: every member written,
// in declaration order, an absent value as null.

#include <optional>
#include <string>

#include "json/writer.h"
#include "records/status_answers.h"

namespace larkwell {

// `release`: null, or {"version","releaseNotes","publishedAt"}.
void serialize_update_release_field(json::Writer& out, const std::optional<UpdateRelease>& release);
// {"currentVersion","channel","installationMode","available","release"}
std::string encode_update_status(const UpdateStatus& status);
// {"shortcut","active","error"}
std::string encode_selection_shortcut_status(const SelectionShortcutStatus& status);
// {"available","modelReady","engineLoaded","prepareState","prepareReason"}
std::string encode_semantic_search_status(const SemanticSearchStatus& status);

}  // namespace larkwell
