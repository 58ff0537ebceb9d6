#pragma once
// The whole program over a data folder that cannot open (a file stands where the folder should
// be), for the commands that must answer the recorded opening error.

#include <memory>
#include <string>

#include "platform/headless/in_process.h"
#include "test_support/platform_test_env.h"

namespace larkwell::testing {

class StorelessApp {
 public:
  StorelessApp();

  platform::InProcessApp& running() { return *running_; }
  platform::HeadlessClient client() { return running_->client(); }
  // The text the store recorded when it could not open.
  const std::string& opening_error() const { return opening_error_; }

 private:
  platform::test::TempHome home_;
  std::unique_ptr<platform::InProcessApp> running_;
  std::string opening_error_;
};

}  // namespace larkwell::testing
