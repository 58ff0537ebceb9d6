// Figures of the sync runs of two devices while the service holds a navigation document they
// cannot read, beside the floor: the same devices' runs before, with the document readable and
// nothing changed. One device's sync position is forgotten, as a restore forgets it, and the other
// joins the account only then; each run prints what it pushed, pulled and skipped and its time.
// Runs that come to rest push and pull no more than the floor's.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "store/sync.h"
#include "sync/sync_run.h"
#include "test_support/official_fixture.h"
#include "test_support/sync_device.h"

namespace larkwell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAccount = "acct-bench";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One run, printed; false when it failed.
bool timed_run(const char* label, test::SyncDevice& device) {
  const auto start = Clock::now();
  Result<SyncReport> report = device.sync();
  const auto took = Clock::now() - start;
  if (!report.ok()) {
    log_error(std::string(label) + ": sync failed: " + report.message());
    return false;
  }
  // Tasks held back are named in the push warning.
  const std::size_t warned = report->push_warning ? report->push_warning->size() : 0;
  std::printf("  %-26s pushed %6llu  pulled %6llu  skipped %llu  push warning %7zu bytes  %8.0f ms\n", label,
              static_cast<unsigned long long>(report->pushed),
              static_cast<unsigned long long>(report->pulled),
              static_cast<unsigned long long>(report->skipped), warned, ms(took));
  return true;
}

int run(std::size_t count, int rounds) {
  test::OfficialFixture fx;
  test::SyncDevice a(fx.home.root() / "device-a");
  test::SyncDevice b(fx.home.root() / "device-b");
  for (test::SyncDevice* device : {&a, &b}) {
    fx.sign_in(kAccount, device->folder());
    device->set_sync_enabled(true);
  }
  a.create_many(count);
  std::printf("%zu tasks, two devices\n", count);
  bool ok = timed_run("a, first run", a);
  std::printf("floor (the document readable, nothing changed):\n");
  ok = ok && timed_run("a", a) && timed_run("a, again", a);

  // Another client writes a document of the wrong shape and leaves it so.
  nlohmann::json broken = fx.service.sync().navigation(kAccount);
  broken.erase("version");
  broken.erase("workflowSyncVersion");
  broken["todoTabOrder"] = "today";
  fx.service.sync().put_navigation(kAccount, broken);
  a.with_store([](OpenStorage& open) {
    Status forgotten = forget_sync_position(open.connection);
    if (!forgotten.ok()) throw std::runtime_error(forgotten.message());
  });
  std::printf("the document unreadable; a's sync position forgotten, b joins:\n");
  for (int round = 1; ok && round <= rounds; ++round) {
    const std::string n = std::to_string(round);
    ok = timed_run(("a, run " + n).c_str(), a) && timed_run(("b, run " + n).c_str(), b);
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace larkwell

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 10'000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 4;
  return larkwell::run(count, rounds);
}
