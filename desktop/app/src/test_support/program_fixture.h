#pragma once
// The whole program in this process: the real application spec on the in-process headless host,
// over a private home (HOME, XDG_* and TMPDIR in a temporary folder). Tests of the program's
// commands and set-up start from here instead of assembling it themselves.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/headless/in_process.h"
#include "test_support/platform_test_env.h"

namespace larkwell::testing {

// The path the program is given as its own in these tests.
inline constexpr const char* kProgramPath = "/opt/larkwell/larkwell-desktop";

// The program's own spec, started with `extra_args` after its path.
platform::AppSpec program_spec(const std::vector<std::string>& extra_args = {});
// The program's pages and commands over a store opened in `data`, and nothing else set up (no
// background threads): for tests that run one of those threads themselves.
platform::AppSpec program_spec_over_store(const std::filesystem::path& data);

// One run of the program in a fresh private home, built before each test; a set-up that fails
// fails the test.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(running.build_result().ok()) << running.build_result().message(); }

  // Runs SQL on the open store, under the store lock.
  void sql(const std::string& statement);
  // The default data folder of the private home.
  std::filesystem::path data_folder() const;
  // Polls `condition` until it holds or a minute has passed: what the program's own beats bring
  // about is waited for, not slept on.
  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  platform::test::TempHome home;
  platform::InProcessApp running{program_spec()};
  platform::HeadlessClient client = running.client();
};

}  // namespace larkwell::testing
