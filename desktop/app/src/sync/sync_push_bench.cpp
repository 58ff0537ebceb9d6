// Figures of one sync run that pushes 10,000 tasks to the fake official service on loopback and
// pulls them back, beside the time the fake itself spent answering: the run's whole time, its
// requests, and the time left for the program (building and checking bodies, TLS, the store).
#include <chrono>
#include <cstdio>

#include "base/log.h"
#include "sync/sync_run.h"
#include "test_support/official_fixture.h"
#include "test_support/sync_device.h"

namespace larkwell {
namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int run(std::size_t count) {
  test::OfficialFixture fx;
  test::SyncDevice device(fx.home.root() / "device");
  fx.sign_in("acct-bench", device.folder());
  device.set_sync_enabled(true);
  device.create_many(count);
  fx.service.sync().reset_busy_time();
  fx.service.server().clear_log();
  const auto start = Clock::now();
  Result<SyncReport> report = device.sync();
  const auto took = Clock::now() - start;
  if (!report.ok()) {
    log_error("sync failed: " + report.message());
    return 1;
  }
  const auto fake = fx.service.sync().busy_time();
  std::printf("sync run of %zu tasks: %.0f ms (pushed %llu, pulled %llu)\n", count, ms(took),
              static_cast<unsigned long long>(report->pushed),
              static_cast<unsigned long long>(report->pulled));
  std::printf("  requests: %zu push, %zu pull, %zu navigation\n",
              fx.service.server().requests_to("/v1/larkwell/sync/push").size(),
              fx.service.server().requests_to("/v1/larkwell/sync/pull").size(),
              fx.service.server().requests_to("/v1/larkwell/sync/navigation").size());
  std::printf("  the fake's own time answering: %.0f ms; the rest (program, TLS, loopback): %.0f ms\n",
              ms(fake), ms(took - fake));
  fx.service.sync().reset_busy_time();
  const auto again = Clock::now();
  Result<SyncReport> quiet = device.sync();
  std::printf("the next run with nothing to push: %.0f ms (pushed %llu)\n", ms(Clock::now() - again),
              quiet.ok() ? static_cast<unsigned long long>(quiet->pushed) : 0ULL);
  return 0;
}

}  // namespace
}  // namespace larkwell

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 10'000;
  return larkwell::run(count);
}
