// The seams of the programs of a test build (see test_seams.h).
#include "platform/net/test_seams.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/net/test_trust_anchor.h"

namespace larkwell::platform::net {
namespace {

std::mutex anchor_mutex;
std::optional<std::optional<std::string>> anchor_override;  // set by a test; else the environment

}  // namespace

std::optional<std::string> test_seams::value(const char* name) {
  const char* set = std::getenv(name);
  if (!set || !*set) return std::nullopt;
  return std::string(set);
}

std::optional<std::string> test_seams::trust_anchor() {
  {
    std::lock_guard<std::mutex> lock(anchor_mutex);
    if (anchor_override) return *anchor_override;
  }
  const std::optional<std::string> file = value("LARKWELL_TEST_CA_FILE");
  if (!file) return std::nullopt;
  std::ifstream in(*file);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return std::nullopt;
  return text.str();
}

void set_test_trust_anchor(std::optional<std::string> pem) {
  std::lock_guard<std::mutex> lock(anchor_mutex);
  anchor_override = std::move(pem);
}

}  // namespace larkwell::platform::net
