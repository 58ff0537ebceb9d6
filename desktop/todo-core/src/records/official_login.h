#pragma once
// The QR-code sign-in with the official service: the answers of `auth/begin` and `auth/poll`, and
// the state the sign-in commands answer the front end with.

#include <cstdint>
#include <optional>
#include <string>

#include "records/official_credentials.h"

namespace larkwell {

// The answer of `auth/begin`; kept whole as the pending login.
struct LoginAttempt {
  std::string login_id;
  std::string poll_token;
  std::string qr_code_data_url;
  std::string expires_at;              // as the service writes it
  std::uint64_t poll_interval_ms = 0;  // clamped by the sign-in commands, not here

  bool operator==(const LoginAttempt&) const = default;
};

// The answer of `auth/poll`.
struct Poll {
  std::string product;
  std::string status;
  std::string expires_at;
  std::optional<Credentials> credentials;  // once the user has confirmed

  bool operator==(const Poll&) const = default;
};

// The account status of `larkwell_official_account` and of a confirmed sign-in.
struct AccountState {
  bool configured = false;
  bool logged_in = false;
  std::optional<std::string> account_id;
  std::string message;

  bool operator==(const AccountState&) const = default;
};

// The answer of `larkwell_official_begin` and `larkwell_official_poll`.
struct LoginState {
  std::string status;
  std::optional<std::string> qr_code_data_url;
  std::optional<std::string> expires_at;
  std::uint64_t poll_interval_ms = 0;
  std::optional<AccountState> account;

  bool operator==(const LoginState&) const = default;
};

}  // namespace larkwell
