#pragma once
// Compact JSON of the settings snapshot and of the answers that carry it, every member written,
// in declaration order. The snapshot has one writer, for the settings commands' whole answer and
// for the `snapshot` member of an import or move.

#include <string>

#include "base/result.h"
#include "records/command_answers.h"
#include "records/settings_snapshot.h"

namespace larkwell {

// {"settings","customers","categories","keyConfigured","dataDirectory","screenshotDirectory",
//  "dataDirectoryIsDefault","screenshotDirectoryIsDefault","storageRoot","version"}; `storageRoot`
// null when absent, `keyConfigured` in ascending order of the provider ids.
void serialize_settings_snapshot(const SettingsSnapshot& snapshot, std::string& out);
// The whole answer of a settings command; a writer failure would be its message, and with these
// member kinds there is none.
Result<std::string> encode_app_snapshot_response(const SettingsSnapshot& snapshot);

// {"path","message","missingAttachmentCount"}
std::string encode_backup_now_result(const BackupNowResult& result);
// {"snapshot","message","missingAttachmentCount"}
std::string encode_snapshot_import_result(const DataChangeResult& result);

}  // namespace larkwell
