#pragma once
// The device session of the official service: the credentials a completed sign-in gives, the
// session as the secret store keeps it between runs, and the answer of a token refresh.

#include <string>

namespace larkwell {

struct Credentials {
  std::string account_id;
  std::string device_credential_id;
  std::string device_secret;            // a secret of the account
  std::string access_token;             // a secret of the account
  std::string access_token_expires_at;  // RFC 3339 text, checked by the session's users

  bool operator==(const Credentials&) const = default;
};

// The secret-store entry "official-session".
struct StoredSession {
  std::string base_url;  // the service address of the client that obtained the session
  Credentials credentials;

  bool operator==(const StoredSession&) const = default;
};

// The answer of `auth/session`.
struct Refreshed {
  std::string access_token;
  std::string access_token_expires_at;

  bool operator==(const Refreshed&) const = default;
};

}  // namespace larkwell
