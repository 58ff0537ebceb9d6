#include "updates/update_server.h"

#include <cstdlib>

#include "platform/net/url.h"

namespace larkwell {

UpdateOrigin update_origin() {
  UpdateOrigin origin{LARKWELL_UPDATE_HOST, LARKWELL_UPDATE_PORT};
#ifdef LARKWELL_TEST_SEAMS
  if (const char* fake = std::getenv("LARKWELL_TEST_UPDATE_ORIGIN"); fake && *fake) {
    if (auto url = platform::net::parse_url(fake); url && url->scheme == "https") {
      origin.host = url->host;
      origin.port = url->port.value_or(443);
    }
  }
#endif
  return origin;
}

}  // namespace larkwell
