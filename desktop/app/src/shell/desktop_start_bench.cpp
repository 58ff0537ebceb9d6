// How soon the main window shows something useful on the desktop host: the real program in this
// process over a store of many tasks (default 10,000) on the display in DISPLAY (run it under
// `xvfb-run -a dbus-run-session`). Prints, on the page's clock (from the page's start) and on the
// program's (from the host's build), when the first task card and the first count other than 0
// were there; the page is asked every few milliseconds, so each figure is at most a poll late.
// Then how long the page's thread was held after the first card, in stretches of over 50 ms,
// until the page has its whole list and has been quiet for 2 s (every window's page shares that
// thread), and only then the whole list's own time, and how long a full collection of the pages'
// heap holds that thread when a page asks for one. Prints the figures; asserts nothing.
//
//   desktop_start_bench [task count]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/time.h"
#include "bench_support/private_home.h"
#include "kit/app_context.h"
#include "kit/commands.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/test_support/page_driver.h"
#include "platform/headless/in_process.h"
#include "platform/xdg_services.h"
#include "records/task_json.h"
#include "shell/program.h"
#include "store/create.h"
#include "store/list.h"

namespace larkwell {
namespace {

using Clock = std::chrono::system_clock;
using platform::Json;

constexpr const char* kProgram = "/opt/larkwell/larkwell-desktop";
// How long a full collection the pages ask for may hold their thread at 10,000 tasks.
constexpr double kCollectionGoalMs = 50;

double epoch_ms(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Sources, categories and dates mixed as a user's are: most tasks due within a month either way
// of today, a quarter with no date.
TodoDraft draft(int i) {
  static const char* titles[] = {"季度报价", "合同审核", "样品寄送", "发票开具", "需求确认", "回款跟进"};
  static const char* customers[] = {"张三", "李四", "王五", "赵总", "钱经理", "孙老师"};
  TodoDraft d;
  d.customer_name = customers[i % 6];
  d.category = i % 3 == 0 ? "工作" : "";
  d.title = std::string(titles[i % 6]) + " " + std::to_string(i);
  d.note = i % 2 == 0 ? "记得先和对方确认细节，再安排下一步。" : "";
  const auto now = wall_now();
  d.received_at = format_utc_timestamp(now - std::chrono::hours(24 * (i % 90)));
  if (i % 4 != 0) d.due_at = format_utc_timestamp(now + std::chrono::hours(24 * ((i % 61) - 30)));
  return d;
}

// The page as one poll sees it: where it is in its start, and what it shows. From the first card
// on, a timer every 10 ms notes each time it came over 50 ms late: the page's thread was held.
constexpr const char* kLook =
    "const counts = [...document.querySelectorAll('.status-count')].map((e) => e.textContent.trim());"
    "const card = !!document.querySelector('article.task-card:not(.skeleton-card)');"
    "if (card && !window.__larkwellHeld) {"
    "  const h = window.__larkwellHeld = {last: performance.now(), quietFrom: performance.now(),"
    "    total: 0, longest: 0, count: 0, over100: 0};"
    "  h.timer = setInterval(() => { const t = performance.now(); const gap = t - h.last; h.last = t;"
    "    if (gap > 50) { h.total += gap; h.count += 1; h.longest = Math.max(h.longest, gap);"
    "      if (gap > 100) h.over100 += 1; h.quietFrom = t; } }, 10); }"
    "return {ready: !!window.__LARKWELL_HOST__, now: performance.now(), origin: performance.timeOrigin,"
    " card,"
    " counted: counts.some((c) => c !== '' && c !== '0'),"
    " marks: Object.fromEntries(performance.getEntriesByType('mark')"
    "   .filter((m) => m.name.startsWith('larkwell:')).map((m) => [m.name.slice(9), m.startTime])),"
    " script: (performance.getEntriesByType('resource').find((e) => e.name.endsWith('.js')) || "
    "{}).responseEnd};";

int run_bench(int count) {
  const auto home = bench::PrivateHome::make();
  if (!home) return 1;
  const char* display = ::getenv("DISPLAY");
  if (!display || !*display) {
    log_error("the desktop host needs a display: run under xvfb-run -a dbus-run-session");
    return 2;
  }
  const std::string kept_display = display;

  {
    // The store is filled on the headless host, twenty tasks to a transaction.
    ::unsetenv("DISPLAY");
    platform::InProcessApp seeding(build_app_spec(build_app_context(), {kProgram}),
                                   platform::InProcessApp::quiet());
    if (!seeding.build_result().ok()) {
      log_error("set-up failed: " + seeding.build_result().message());
      return 1;
    }
    Status seeded = with_storage(seeding.app(), [&](OpenStorage& s) -> Status {
      for (int i = 0; i < count; i += 20) {
        std::vector<TodoDraft> drafts;
        for (int k = i; k < std::min(count, i + 20); ++k) drafts.push_back(draft(k));
        LARKWELL_TRY_STATUS(save_drafts(s.connection, drafts, s.attachment_root));
      }
      return {};
    });
    if (!seeded.ok()) {
      log_error("seeding failed: " + seeded.message());
      return 1;
    }
  }
  ::setenv("DISPLAY", kept_display.c_str(), 1);

  int code = 0;
  const double built_at = epoch_ms(Clock::now());
  platform::AppSpec spec = build_app_spec(build_app_context(), {kProgram});
  // When each read of records by id reached the program and when its answer left it, on the
  // program's clock: with the page's own moments they tell the back end's share of the whole list.
  struct PartTimes {
    std::mutex mutex;
    std::vector<std::pair<double, double>> parts;  // received, answered (epoch ms)
  };
  auto part_times = std::make_shared<PartTimes>();
  spec.invoke = [inner = std::move(spec.invoke), part_times](platform::InvokeRequest& request) {
    if (request.command != "larkwell_get_tasks") return inner(request);
    std::size_t slot = 0;
    {
      std::lock_guard lock(part_times->mutex);
      slot = part_times->parts.size();
      part_times->parts.emplace_back(epoch_ms(Clock::now()), -1.0);
    }
    request.resolver =
        platform::Resolver([original = request.resolver, part_times, slot](platform::InvokeAnswer answer) {
          {
            std::lock_guard lock(part_times->mutex);
            part_times->parts[slot].second = epoch_ms(Clock::now());
          }
          original.answer(std::move(answer));
        });
    return inner(request);
  };
  // The web-process extension beside this program, as beside larkwell-desktop.
  if (auto own = platform::current_program_path())
    spec.web_extensions = (own->parent_path() / LARKWELL_WEB_EXTENSIONS_FROM_PROGRAM).lexically_normal();
  auto built = platform::desktop::DesktopApp::build(std::move(spec));
  if (!built.ok()) {
    log_error("the desktop host did not build: " + built.message());
    home->remove();
    return 1;
  }
  platform::desktop::DesktopApp& app = **built;
  const double ready_at = epoch_ms(Clock::now());
  double origin = 0, card = -1, counted = -1, script = -1;
  Json last, marks;
  const bool seen = platform::testing::pump_until(
      [&] {
        Json look = platform::testing::run_in_page(app, "main", kLook);
        last = look;
        if (!look.is_object() || !look.value("ready", false)) return false;
        origin = look["origin"].get<double>();
        const double now = look["now"].get<double>();
        if (card < 0 && look["card"].get<bool>()) {
          card = now;
          marks = look["marks"];
          if (look["script"].is_number()) script = look["script"].get<double>();
        }
        if (counted < 0 && look["counted"].get<bool>()) counted = now;
        return card >= 0 && counted >= 0;
      },
      std::chrono::seconds(120));
  if (!seen) {
    log_error("no card within 120 s; the page's last look: " + last.dump());
    code = 1;
  } else {
    std::printf("host built in %.0f ms; the page started %.0f ms after the build began\n",
                ready_at - built_at, origin - built_at);
    std::printf("first card at %.0f ms of the page (%.0f ms after the build began)\n", card,
                origin + card - built_at);
    std::printf("first count above 0 at %.0f ms of the page (%.0f ms after the build began)\n", counted,
                origin + counted - built_at);
    // The page's own moments on its clock, as it marks them (-1: not marked).
    const auto mark = [&](const char* name) {
      return marks.is_object() && marks.contains(name) ? marks[name].get<double>() : -1.0;
    };
    std::printf(
        "on the page's clock: script's last byte %.0f ms, list asked %.0f ms, rest of the script evaluated "
        "%.0f ms, list answered %.0f ms, first card %.0f ms\n",
        script, mark("list-asked"), mark("script-evaluated"), mark("list-answered"), card);
    // The first view's first answer, the host's side of it alone.
    for (int round = 0; round < 3; ++round) {
      const auto start = std::chrono::steady_clock::now();
      std::string heads;
      const Status written = with_storage(
          app, [&](OpenStorage& s) { return write_visible_task_heads_json(s.connection, heads); });
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("larkwell_list_task_heads, the store's read and writer: %.0f ms, %zu bytes%s\n", ms,
                  heads.size(), written.ok() ? "" : " (failed)");
    }
    // The page's own start ends with its whole list and the ball's reads after it; a list asked
    // for meanwhile would be read and parsed beside them and count in their figure.
    Json held;
    const bool settled = platform::testing::pump_until(
        [&] {
          held = platform::testing::run_in_page(
              app, "main",
              "const h = window.__larkwellHeld;"
              "const mark = performance.getEntriesByName('larkwell:first-load-settled')[0];"
              "return {now: performance.now(), whole: mark ? mark.startTime : -1, total: h.total,"
              " longest: h.longest, count: h.count, over100: h.over100, quiet: performance.now() - "
              "h.quietFrom};");
          return held.is_object() && held.value("whole", -1.0) >= 0 && held.value("quiet", 0.0) >= 2000;
        },
        std::chrono::seconds(120));
    (void)platform::testing::run_in_page(app, "main",
                                         "clearInterval(window.__larkwellHeld.timer); return null;");
    const double whole = held.value("whole", -1.0);
    std::printf("the whole list in at %.0f ms of the page (%.0f ms after the first card)%s (goal: 3 s)\n",
                whole, whole - card, settled ? "" : "; the page was not quiet within 120 s");
    {
      std::lock_guard lock(part_times->mutex);
      const auto& parts = part_times->parts;
      if (parts.size() > 1) {
        // The first read is the first view's; the rest are the list's parts. The back end is idle
        // where no part is between its arrival and its answer.
        double first = parts[1].first, last_answer = 0, busy_until = parts[1].first, idle = 0;
        std::vector<double> each;
        for (std::size_t k = 1; k < parts.size(); ++k) {
          const auto [received, answered] = parts[k];
          if (answered < 0) continue;
          each.push_back(answered - received);
          if (received > busy_until) idle += received - busy_until;
          busy_until = std::max(busy_until, answered);
          first = std::min(first, received);
          last_answer = std::max(last_answer, answered);
        }
        std::sort(each.begin(), each.end());
        std::printf(
            "the list's %zu parts by id: the first reached the program at %.0f ms of the page, the last "
            "answer "
            "left it at %.0f ms; a part in the program median %.0f ms, the longest %.0f ms; no part in the "
            "program for %.0f ms of that span\n",
            each.size(), first - origin, last_answer - origin, each.empty() ? -1.0 : each[each.size() / 2],
            each.empty() ? -1.0 : each.back(), idle);
      }
    }
    std::printf(
        "the page's thread after the first card: held %d times over 50 ms, %d of them over 100 ms (goal: "
        "none), %.0f ms in all, the longest %.0f ms (until %.0f ms of the page, 2 s quiet)\n",
        held.value("count", -1), held.value("over100", -1), held.value("total", -1.0),
        held.value("longest", -1.0), held.value("now", -1.0));
    // Where a list's time goes once the page is idle: the whole command as the page calls it,
    // and the host's side of it alone.
    for (int round = 0; round < 3; ++round) {
      const auto host_start = std::chrono::steady_clock::now();
      auto listed = with_storage(app, [](OpenStorage& s) { return list_visible_tasks(s.connection); });
      std::string text;
      if (listed.ok()) serialize_todo_tasks(*listed, text);
      const double host_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - host_start).count();
      Json call = platform::testing::run_in_page(
          app, "main",
          "const t = performance.now();"
          "const reply = await " +
              platform::testing::invoke_script("larkwell_list_tasks", Json::object()) +
              ";"
              "return {ms: performance.now() - t, count: reply && reply.ok ? reply.value.length : -1};");
      std::printf(
          "larkwell_list_tasks from the page: %.0f ms for %d tasks (the store's read and writer: %.0f ms, "
          "%zu bytes)\n",
          call.value("ms", -1.0), call.value("count", -1), host_ms, text.size());
    }
  }
  if (code == 0) {
    // A full collection as a page asks for one after a whole list: the web process runs it once no
    // page had input for a few seconds, on the thread every page shares.
    const std::string state =
        "return window.__LARKWELL_COLLECTOR__ ? window.__LARKWELL_COLLECTOR__.state() : null;";
    Json offer = platform::testing::run_in_page(app, "main", state);
    if (!offer.is_object() || !offer.value("collector", false)) {
      std::printf("no full collection on offer in the pages: %s\n", offer.dump().c_str());
    } else {
      for (int round = 0; round < 5; ++round) {
        const double before = offer.value("collections", 0.0);
        (void)platform::testing::run_in_page(app, "main",
                                             "window.__LARKWELL_COLLECTOR__.ask('list'); return null;");
        const bool collected = platform::testing::pump_until(
            [&] {
              offer = platform::testing::run_in_page(app, "main", state);
              return offer.value("collections", 0.0) > before;
            },
            std::chrono::seconds(60));
        if (!collected) {
          std::printf("a full collection asked for did not run within 60 s\n");
          break;
        }
        std::printf(
            "a full collection the pages asked for held their thread %.1f ms (goal at most %.0f ms at "
            "10,000 tasks)\n",
            offer.value("lastPauseMs", -1.0), kCollectionGoalMs);
      }
    }
  }
  std::printf("tasks in the store: %d\n", count);
  home->remove();
  // The figures are out: the windows and their web processes end with this process.
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace
}  // namespace larkwell

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  return larkwell::run_bench(count);
}
