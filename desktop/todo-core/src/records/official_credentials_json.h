#pragma once
// JSON forms of the session records. The readers check member names, kinds and presence only
// (every member is a required text), skip members of other names and accept the array form; the
// callers judge the values and never show a reader's complaint.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_in.h"
#include "records/official_credentials.h"

namespace larkwell {

enum class CredentialsMember {
  account_id,
  device_credential_id,
  device_secret,
  access_token,
  access_token_expires_at
};
// One of the five member names byte for byte, else none (the member is skipped).
std::optional<CredentialsMember> match_credentials_member(std::string_view name);

// Readers stand before a value and leave the reader behind it.
Result<Credentials> deserialize_credentials(json_in::Reader& reader);
// null is none (a value that merely begins with "n" fails); anything else must be credentials.
Result<std::optional<Credentials>> read_optional_credentials(json_in::Reader& reader);

// Whole texts: one value, then only white space.
Result<StoredSession> parse_stored_session(std::string_view text);
Result<Refreshed> parse_refreshed(std::string_view text);

// The stored form: {"base_url","credentials":{"accountId","deviceCredentialId","deviceSecret",
// "accessToken","accessTokenExpiresAt"}}, compact.
std::string write_stored_session_json(const StoredSession& session);

}  // namespace larkwell
