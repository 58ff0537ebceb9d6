#pragma once
// Runs a test under a chosen TZ, restoring the old one afterwards. Store tests run under UTC and a
// zone with daylight saving time, so nothing depends on the machine's zone.

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace larkwell::test {

inline constexpr const char* kTestTimeZones[] = {"UTC", "America/New_York"};

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace larkwell::test
