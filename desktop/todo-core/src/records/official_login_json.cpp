#include "records/official_login_json.h"

#include "json/json_in.h"
#include "records/official_credentials_json.h"

namespace larkwell {

namespace {
constexpr std::string_view attempt_members[] = {"loginId", "pollToken", "qrCodeDataUrl", "expiresAt",
                                                "pollIntervalMs"};
constexpr std::string_view poll_members[] = {"product", "status", "expiresAt", "credentials"};
const json_in::RecordShape attempt_shape{"LoginAttempt", attempt_members, true};
const json_in::RecordShape poll_shape{"Poll", poll_members, true};
}  // namespace

Result<LoginAttempt> parse_login_attempt(std::string_view text) {
  return json_in::read_whole<LoginAttempt>(text, [](json_in::Reader& reader) -> Result<LoginAttempt> {
    LoginAttempt attempt;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, attempt_shape, [&](std::size_t i) -> Status {
                   switch (i) {
                     case 0: {
                       LARKWELL_TRY(attempt.login_id, reader.read_string());
                       return {};
                     }
                     case 1: {
                       LARKWELL_TRY(attempt.poll_token, reader.read_string());
                       return {};
                     }
                     case 2: {
                       LARKWELL_TRY(attempt.qr_code_data_url, reader.read_string());
                       return {};
                     }
                     case 3: {
                       LARKWELL_TRY(attempt.expires_at, reader.read_string());
                       return {};
                     }
                     default: {
                       LARKWELL_TRY(attempt.poll_interval_ms, reader.read_unsigned(UINT64_MAX, "u64"));
                       return {};
                     }
                   }
                 }));
    LARKWELL_TRY_STATUS(json_in::require_members(reader, attempt_shape, form, {0, 1, 2, 3, 4}));
    return attempt;
  });
}

Result<Poll> parse_poll(std::string_view text) {
  return json_in::read_whole<Poll>(text, [](json_in::Reader& reader) -> Result<Poll> {
    Poll poll;
    LARKWELL_TRY(json_in::RecordForm form,
                 json_in::read_record(reader, poll_shape, [&](std::size_t i) -> Status {
                   switch (i) {
                     case 0: {
                       LARKWELL_TRY(poll.product, reader.read_string());
                       return {};
                     }
                     case 1: {
                       LARKWELL_TRY(poll.status, reader.read_string());
                       return {};
                     }
                     case 2: {
                       LARKWELL_TRY(poll.expires_at, reader.read_string());
                       return {};
                     }
                     default: {
                       LARKWELL_TRY(poll.credentials, read_optional_credentials(reader));
                       return {};
                     }
                   }
                 }));
    // In the array form the fourth element may be null but not missing.
    LARKWELL_TRY_STATUS(json_in::require_members(reader, poll_shape, form, {0, 1, 2}));
    return poll;
  });
}

void write_account_state(json::Writer& out, const AccountState& account) {
  out.begin_object();
  out.key("configured").value(account.configured);
  out.key("loggedIn").value(account.logged_in);
  out.key("accountId").value(account.account_id);
  out.key("message").value(account.message);
  out.end_object();
}

std::string encode_account_state(const AccountState& account) {
  json::Writer out;
  write_account_state(out, account);
  return out.take();
}

std::string encode_login_state(const LoginState& state) {
  json::Writer out;
  out.begin_object();
  out.key("status").value(state.status);
  out.key("qrCodeDataUrl").value(state.qr_code_data_url);
  out.key("expiresAt").value(state.expires_at);
  out.key("pollIntervalMs").value(state.poll_interval_ms);
  out.key("account");
  if (state.account)
    write_account_state(out, *state.account);
  else
    out.null();
  out.end_object();
  return out.take();
}

}  // namespace larkwell
