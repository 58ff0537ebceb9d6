#include "records/update_manifest_json.h"

namespace larkwell {

namespace {
constexpr std::string_view manifest_members[] = {
    "ok",          "product", "platform",   "channel",      "installerType", "version",
    "downloadUrl", "sha256",  "byteLength", "releaseNotes", "publishedAt",   "appOnly"};
constexpr std::string_view installer_members[] = {"downloadUrl", "sha256", "byteLength",
                                                  "minimumWebview2Version"};
const json_in::RecordShape manifest_shape{"Manifest", manifest_members, true};
const json_in::RecordShape installer_shape{"AppOnlyInstaller", installer_members, true};
}  // namespace

std::optional<std::size_t> visit_update_manifest_field_str(std::string_view name) {
  for (std::size_t i = 0; i < std::size(manifest_members); ++i) {
    if (manifest_members[i] == name) return i;
  }
  return std::nullopt;
}

Result<AppOnlyInstaller> deserialize_app_only_installer(json_in::Reader& reader) {
  AppOnlyInstaller installer;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, installer_shape, [&](std::size_t i) -> Status {
                 switch (i) {
                   case 0: {
                     LARKWELL_TRY(installer.download_url, reader.read_string());
                     return {};
                   }
                   case 1: {
                     LARKWELL_TRY(installer.sha256, reader.read_string());
                     return {};
                   }
                   case 2: {
                     LARKWELL_TRY(installer.byte_length, reader.read_unsigned(UINT64_MAX, "u64"));
                     return {};
                   }
                   default: {
                     LARKWELL_TRY(installer.minimum_webview2_version, reader.read_string());
                     return {};
                   }
                 }
               }));
  LARKWELL_TRY_STATUS(json_in::require_members(reader, installer_shape, form, {0, 1, 2, 3}));
  return installer;
}

Result<std::optional<AppOnlyInstaller>> read_optional_app_only_installer(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<AppOnlyInstaller>();
  LARKWELL_TRY(AppOnlyInstaller installer, deserialize_app_only_installer(reader));
  return std::optional<AppOnlyInstaller>(std::move(installer));
}

// The service writes the manifest as one object; like every record it is also taken as the array
// of its members in order, which changes nothing for the service's own answers.
Result<UpdateManifest> parse_update_manifest_json(std::string_view text) {
  return json_in::read_whole<UpdateManifest>(text, [](json_in::Reader& reader) -> Result<UpdateManifest> {
    UpdateManifest m;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, manifest_shape, [&](std::size_t i) -> Status {
                   std::string* field = nullptr;
                   switch (i) {
                     case 0: {
                       LARKWELL_TRY(m.ok, reader.read_bool());
                       return {};
                     }
                     case 1:
                       field = &m.product;
                       break;
                     case 2:
                       field = &m.platform;
                       break;
                     case 3:
                       field = &m.channel;
                       break;
                     case 4:
                       field = &m.installer_type;
                       break;
                     case 5:
                       field = &m.version;
                       break;
                     case 6:
                       field = &m.download_url;
                       break;
                     case 7:
                       field = &m.sha256;
                       break;
                     case 8: {
                       LARKWELL_TRY(m.byte_length, reader.read_unsigned(UINT64_MAX, "u64"));
                       return {};
                     }
                     case 9:
                       field = &m.release_notes;
                       break;
                     case 10:
                       field = &m.published_at;
                       break;
                     default: {
                       LARKWELL_TRY(m.app_only, read_optional_app_only_installer(reader));
                       return {};
                     }
                   }
                   LARKWELL_TRY(*field, reader.read_string());
                   return {};
                 }));
    LARKWELL_TRY_STATUS(
        json_in::require_members(reader, manifest_shape, form, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11));
    return m;
  });
}

}  // namespace larkwell
