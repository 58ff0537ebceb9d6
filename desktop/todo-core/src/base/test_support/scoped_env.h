#pragma once
// Test helpers: environment variables and the local time zone set for one scope.

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace larkwell::testing {

// Sets (or, with nullopt, unsets) one environment variable; puts the old value back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Makes `zone` ("UTC", "America/New_York", ...) the local time zone for the scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) : env_("TZ", zone) { tzset(); }

 private:
  struct TzsetOnExit {
    ~TzsetOnExit() { tzset(); }
  };
  TzsetOnExit tzset_on_exit_;  // declared first, so it runs after env_ has put TZ back
  ScopedEnv env_;
};

}  // namespace larkwell::testing
