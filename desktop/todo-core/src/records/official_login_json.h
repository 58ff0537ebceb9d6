#pragma once
// JSON forms of the sign-in records. The readers check member names, kinds, widths and presence
// only, skip members of other names and accept the array form; the sign-in commands judge the
// values. The writers are compact, every member written, none left out.

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/writer.h"
#include "records/official_login.h"

namespace larkwell {

// Whole answer bodies: one value, then only white space.
Result<LoginAttempt> parse_login_attempt(std::string_view text);
// `credentials` null or absent is none; credentials that do not read fail the whole answer.
Result<Poll> parse_poll(std::string_view text);

// {"configured","loggedIn","accountId","message"}
void write_account_state(json::Writer& out, const AccountState& account);
std::string encode_account_state(const AccountState& account);
// {"status","qrCodeDataUrl","expiresAt","pollIntervalMs","account"}
std::string encode_login_state(const LoginState& state);

}  // namespace larkwell
