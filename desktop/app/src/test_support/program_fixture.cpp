#include "test_support/program_fixture.h"

#include "kit/app_context.h"
#include "kit/commands.h"
#include "kit/storage_state.h"
#include "shell/program.h"

namespace larkwell::testing {

platform::AppSpec program_spec(const std::vector<std::string>& extra_args) {
  std::vector<std::string> args = {kProgramPath};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return build_app_spec(build_app_context(), std::move(args));
}

platform::AppSpec program_spec_over_store(const std::filesystem::path& data) {
  platform::AppSpec spec = program_spec();
  spec.setup = [data](platform::App& app) -> Status {
    app.manage(std::make_shared<StorageState>(open_storage_slot(data)));
    return {};
  };
  return spec;
}

void ProgramTest::sql(const std::string& statement) {
  Status done = with_storage(running.app(), [&](OpenStorage& s) { return s.connection.execute(statement); });
  ASSERT_TRUE(done.ok()) << done.message();
}

std::filesystem::path ProgramTest::data_folder() const {
  return home.root() / "data" / "com.ostrel.todo" / "data";
}

}  // namespace larkwell::testing
