#include "test_support/storeless_app.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <variant>

#include "kit/storage_state.h"
#include "test_support/program_fixture.h"

namespace larkwell::testing {

StorelessApp::StorelessApp() {
  std::filesystem::create_directories(home_.root() / "data");
  std::ofstream(home_.root() / "data" / "com.ostrel.todo") << "a file where the folder should be";
  running_ = std::make_unique<platform::InProcessApp>(testing::program_spec());
  if (!running_->build_result().ok()) throw std::runtime_error("the program did not start");
  auto slot = running_->app().try_state<StorageState>()->slot.lock();
  const auto* error = std::get_if<std::string>(&**slot);
  if (!error) throw std::runtime_error("the store opened although its folder is a file");
  opening_error_ = *error;
}

}  // namespace larkwell::testing
