#pragma once
// Reading the update manifest. Every member but `appOnly` is required and refuses null; members
// of other names are skipped; the array form holds 11 or 12 values (`appOnly` may be left off).

#include <optional>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/update_manifest.h"

namespace larkwell {

// The member's position 0 to 11 in declaration order, or none for a name the manifest does not
// have (case-sensitive, byte for byte).
std::optional<std::size_t> visit_update_manifest_field_str(std::string_view name);

Result<AppOnlyInstaller> deserialize_app_only_installer(json_in::Reader& reader);
// null is none (a value that merely begins with "n" fails); anything else must be an installer.
Result<std::optional<AppOnlyInstaller>> read_optional_app_only_installer(json_in::Reader& reader);
// The body with any leading U+FEFF already removed: one value, then only white space.
Result<UpdateManifest> parse_update_manifest_json(std::string_view text);

}  // namespace larkwell
