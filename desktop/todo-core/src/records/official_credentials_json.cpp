#include "records/official_credentials_json.h"

#include "json/writer.h"

namespace larkwell {

namespace {
constexpr std::string_view credentials_members[] = {"accountId", "deviceCredentialId", "deviceSecret",
                                                    "accessToken", "accessTokenExpiresAt"};
constexpr std::string_view session_members[] = {"base_url", "credentials"};
constexpr std::string_view refreshed_members[] = {"accessToken", "accessTokenExpiresAt"};
const json_in::RecordShape credentials_shape{"Credentials", credentials_members, true};
const json_in::RecordShape session_shape{"StoredSession", session_members, true};
const json_in::RecordShape refreshed_shape{"Refreshed", refreshed_members, true};

std::string* credentials_field(Credentials& credentials, CredentialsMember member) {
  switch (member) {
    case CredentialsMember::account_id:
      return &credentials.account_id;
    case CredentialsMember::device_credential_id:
      return &credentials.device_credential_id;
    case CredentialsMember::device_secret:
      return &credentials.device_secret;
    case CredentialsMember::access_token:
      return &credentials.access_token;
    case CredentialsMember::access_token_expires_at:
      return &credentials.access_token_expires_at;
  }
  return nullptr;
}
}  // namespace

std::optional<CredentialsMember> match_credentials_member(std::string_view name) {
  for (std::size_t i = 0; i < std::size(credentials_members); ++i) {
    if (credentials_members[i] == name) return static_cast<CredentialsMember>(i);
  }
  return std::nullopt;
}

Result<Credentials> deserialize_credentials(json_in::Reader& reader) {
  Credentials credentials;
  LARKWELL_TRY(json_in::RecordForm form,
               json_in::read_record(reader, credentials_shape, [&](std::size_t i) -> Status {
                 std::string* field = credentials_field(credentials, static_cast<CredentialsMember>(i));
                 LARKWELL_TRY(*field, reader.read_string());
                 return {};
               }));
  LARKWELL_TRY_STATUS(json_in::require_members(reader, credentials_shape, form, {0, 1, 2, 3, 4}));
  return credentials;
}

Result<std::optional<Credentials>> read_optional_credentials(json_in::Reader& reader) {
  LARKWELL_TRY(bool is_null, reader.read_null_if_present());
  if (is_null) return std::optional<Credentials>();
  LARKWELL_TRY(Credentials credentials, deserialize_credentials(reader));
  return std::optional<Credentials>(std::move(credentials));
}

Result<StoredSession> parse_stored_session(std::string_view text) {
  return json_in::read_whole<StoredSession>(text, [](json_in::Reader& reader) -> Result<StoredSession> {
    StoredSession session;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, session_shape, [&](std::size_t i) -> Status {
                   if (i == 0) {
                     LARKWELL_TRY(session.base_url, reader.read_string());
                   } else {
                     LARKWELL_TRY(session.credentials, deserialize_credentials(reader));
                   }
                   return {};
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, session_shape, form, {0, 1}));
    return session;
  });
}

Result<Refreshed> parse_refreshed(std::string_view text) {
  return json_in::read_whole<Refreshed>(text, [](json_in::Reader& reader) -> Result<Refreshed> {
    Refreshed refreshed;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, refreshed_shape, [&](std::size_t i) -> Status {
                   if (i == 0) {
                     LARKWELL_TRY(refreshed.access_token, reader.read_string());
                   } else {
                     LARKWELL_TRY(refreshed.access_token_expires_at, reader.read_string());
                   }
                   return {};
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, refreshed_shape, form, {0, 1}));
    return refreshed;
  });
}

std::string write_stored_session_json(const StoredSession& session) {
  json::Writer out;
  out.begin_object();
  out.key("base_url").value(session.base_url);
  out.key("credentials").begin_object();
  out.key("accountId").value(session.credentials.account_id);
  out.key("deviceCredentialId").value(session.credentials.device_credential_id);
  out.key("deviceSecret").value(session.credentials.device_secret);
  out.key("accessToken").value(session.credentials.access_token);
  out.key("accessTokenExpiresAt").value(session.credentials.access_token_expires_at);
  out.end_object();
  out.end_object();
  return out.take();
}

}  // namespace larkwell
