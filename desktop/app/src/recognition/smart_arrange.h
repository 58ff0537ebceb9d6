#pragma once
// Smart arrange: the stored choice (on or off, official service or the user's own key), whether it
// can run now and why not, and the own-key route that the recognition features use.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "local/storage.h"
#include "platform/app.h"
#include "platform/invoke.h"
#include "records/smart_arrange_status.h"

namespace larkwell {

struct SmartArrangeRoute {
  std::string provider;  // the `aiProvider` setting
  std::string api_key;   // never shown or logged
};

// Under the store lock: the provider and its key when smart arrange is on with the own key.
Result<SmartArrangeRoute> resolve_smart_arrange_source(OpenStorage& storage);

// Whether the official extraction can serve now: the service is configured and an account is
// signed in on this device; otherwise the message says why. Nothing is sent to the service.
struct OfficialAvailability {
  bool available = false;
  std::string message;
};
Result<OfficialAvailability> query_smart_arrange_status(const std::filesystem::path& data_directory);

// Under the store lock: the status as far as the store and the secret store tell it.
Result<SmartArrangeStatus> build_smart_arrange_status(OpenStorage& storage);

// One job under the store lock, then, in official mode, the official service's answer without it.
Result<SmartArrangeStatus> load_smart_arrange_status(platform::App& app);

// Under the store lock: with the official source, smart arrange is switched off (the source kept);
// with the own key nothing is written. Signing out calls it.
Status disable_official_smart_arrange(platform::App& app);

void larkwell_smart_arrange_state(platform::InvokeRequest& request);
void larkwell_set_smart_arrange(platform::InvokeRequest& request);

}  // namespace larkwell
