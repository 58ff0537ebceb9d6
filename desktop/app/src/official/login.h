#pragma once
// Signing in with the QR code: `larkwell_official_begin` fetches a code for the phone, the page
// polls `larkwell_official_poll` until the user confirmed there, `larkwell_official_cancel` gives
// the attempt up, and `larkwell_official_account` tells whether an account is signed in. The
// pending attempt lives in OfficialServiceState between these commands; the login generation
// lets a newer begin, a cancel or a sign-out void a begin or poll still waiting for the service.

#include <cstdint>

#include "official/official_client.h"
#include "official/official_state.h"
#include "platform/invoke.h"
#include "records/official_login.h"

namespace larkwell {

#ifdef _WIN32
inline constexpr const char* kDeviceLabel = "Larkwell on Windows";
#else
inline constexpr const char* kDeviceLabel = "Larkwell on Linux";
#endif

// The blocking jobs, each under the OfficialServiceState lock it is given.
ServiceResult<LoginState> begin_login(const OfficialClient& client, OfficialSlots& slots,
                                      const OfficialServiceState& state, std::uint64_t generation);
ServiceResult<LoginState> poll_login(const OfficialClient& client, OfficialSlots& slots,
                                     const OfficialServiceState& state, std::uint64_t generation);
ServiceStatus cancel_login(const OfficialClient& client, OfficialSlots& slots);
ServiceResult<AccountState> read_account_state(const std::filesystem::path& data_directory);

// The poll interval the page gets: the service's, kept between one and ten seconds.
std::uint64_t clamp_poll_interval(std::uint64_t milliseconds);

// The sign-in commands. Each runs on the blocking pool under the OfficialServiceState lock.
void larkwell_official_begin(platform::InvokeRequest& request);
void larkwell_official_poll(platform::InvokeRequest& request);
void larkwell_official_cancel(platform::InvokeRequest& request);
void larkwell_official_logout(platform::InvokeRequest& request);
void larkwell_official_account(platform::InvokeRequest& request);

}  // namespace larkwell
