#include "updates/update_server.h"

#include "platform/net/test_seams.h"
#include "platform/net/url.h"

namespace larkwell {

UpdateOrigin update_origin() {
  UpdateOrigin origin{LARKWELL_UPDATE_HOST, LARKWELL_UPDATE_PORT};
  if (const std::optional<std::string> fake =
          platform::net::test_seams::value("LARKWELL_TEST_UPDATE_ORIGIN")) {
    if (auto url = platform::net::parse_url(*fake); url && url->scheme == "https") {
      origin.host = url->host;
      origin.port = url->port.value_or(443);
    }
  }
  return origin;
}

}  // namespace larkwell
