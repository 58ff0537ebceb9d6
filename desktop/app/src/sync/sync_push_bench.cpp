// Figures of the sync runs of a device that pushes its tasks to the fake official service on
// loopback, beside the time the fake itself spent answering: the push run's whole time, its
// requests, and the time left for the program (building and checking bodies, TLS, the store); then
// the runs after it, each with what it pulled, applied and wrote to its store, beside the floor of
// a run with nothing changed anywhere; and a second device of the account that pulls every task.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "sync/sync_run.h"
#include "test_support/official_fixture.h"
#include "test_support/sync_device.h"

namespace larkwell {
namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::int64_t store_changes(test::SyncDevice& device) {
  std::int64_t changes = 0;
  device.with_store([&](OpenStorage& open) { changes = open.connection.total_changes(); });
  return changes;
}

// One run, printed with its requests, its rows written and the fake's own time; false when it
// failed.
bool timed_run(const char* label, test::OfficialFixture& fx, test::SyncDevice& device,
               Clock::duration* took_out = nullptr) {
  fx.service.sync().reset_busy_time();
  fx.service.server().clear_log();
  const std::int64_t changes = store_changes(device);
  const auto start = Clock::now();
  Result<SyncReport> report = device.sync();
  const auto took = Clock::now() - start;
  if (!report.ok()) {
    log_error(std::string(label) + ": sync failed: " + report.message());
    return false;
  }
  if (took_out) *took_out = took;
  std::printf("  %-34s %8.0f ms  pushed %6llu  pulled %6llu  applied %6llu  rows written %7lld\n", label,
              ms(took), static_cast<unsigned long long>(report->pushed),
              static_cast<unsigned long long>(report->pulled),
              static_cast<unsigned long long>(report->applied_remote),
              static_cast<long long>(store_changes(device) - changes));
  std::printf("  %-34s requests: %zu push, %zu pull; the fake's own time %.0f ms\n", "",
              fx.service.server().requests_to("/v1/larkwell/sync/push").size(),
              fx.service.server().requests_to("/v1/larkwell/sync/pull").size(),
              ms(fx.service.sync().busy_time()));
  return true;
}

int run(std::size_t count) {
  test::OfficialFixture fx;
  test::SyncDevice device(fx.home.root() / "device");
  fx.sign_in("acct-bench", device.folder());
  device.set_sync_enabled(true);
  device.create_many(count);
  std::printf("%zu tasks\n", count);
  bool ok = timed_run("the push run", fx, device);
  // Until a run pulls nothing of its own, the next one is another row.
  std::printf("the runs after the push (goal: each pulls none of it, near the floor):\n");
  for (int i = 1; ok && i <= 3; ++i)
    ok = timed_run(("run " + std::to_string(i) + " after it").c_str(), fx, device);
  std::printf("floor (nothing changed anywhere):\n");
  ok = ok && timed_run("a quiet run", fx, device);

  test::SyncDevice fresh(fx.home.root() / "fresh");
  fx.sign_in("acct-bench", fresh.folder());
  fresh.set_sync_enabled(true);
  std::printf("a second device of the account, until it holds every task:\n");
  Clock::duration all{0};
  for (int i = 1; ok && i <= 4; ++i) {
    Clock::duration took{0};
    ok = timed_run(("its run " + std::to_string(i)).c_str(), fx, fresh, &took);
    all += took;
    std::size_t held = 0;
    fresh.with_store([&](OpenStorage& open) {
      sqlite::Statement rows = open.connection.prepare("SELECT count(*) FROM todo_tasks").value();
      if (rows.step().value()) held = static_cast<std::size_t>(rows.column_int64(0));
    });
    if (held >= count) {
      std::printf("  it holds all %zu after %.0f ms\n", held, ms(all));
      break;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace larkwell

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 10'000;
  return larkwell::run(count);
}
