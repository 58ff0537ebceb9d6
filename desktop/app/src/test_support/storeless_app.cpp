#include "test_support/storeless_app.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <variant>

#include "app_context.h"
#include "lib.h"
#include "storage_state.h"

namespace larkwell::testing {

StorelessApp::StorelessApp() {
  std::filesystem::create_directories(home_.root() / "data");
  std::ofstream(home_.root() / "data" / "com.ostrel.todo") << "a file where the folder should be";
  running_ = std::make_unique<platform::InProcessApp>(
      build_app_spec(build_app_context(), {"/opt/larkwell/larkwell-desktop"}));
  if (!running_->build_result().ok()) throw std::runtime_error("the program did not start");
  auto slot = running_->app().try_state<StorageState>()->slot.lock();
  const auto* error = std::get_if<std::string>(&**slot);
  if (!error) throw std::runtime_error("the store opened although its folder is a file");
  opening_error_ = *error;
}

}  // namespace larkwell::testing
