#include "platform/desktop/web_process/collection_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace larkwell::platform::desktop {
namespace {

using Reason = CollectionPlan::Reason;
using Scope = CollectionPlan::Scope;

// One step of a page's life, in seconds from the start: an ask (taken or not), input, or a
// collection run when the plan says it is due, of the scope the plan chose (where the engine offers
// both). Each step says what the plan holds after it.
struct Step {
  double at;
  enum Kind { ask, input, run } kind;
  Reason reason = Reason::list;
  bool taken = false;
  Scope scope = Scope::full;
  // After the step: whether a collection is planned, and when it is due (seconds; < 0: none).
  bool planned = false;
  double due = -1;
};

Step ask(double at, Reason reason, bool taken, bool planned, double due) {
  return {at, Step::ask, reason, taken, Scope::full, planned, due};
}
Step input(double at, bool planned, double due) {
  return {at, Step::input, Reason::list, false, Scope::full, planned, due};
}
Step run(double at, Scope scope = Scope::full) {
  return {at, Step::run, Reason::list, false, scope, false, -1};
}

struct Case {
  std::string name;
  std::vector<Step> steps;
};

CollectionPlan::Time at(double seconds) {
  return CollectionPlan::Time{} + std::chrono::duration_cast<CollectionPlan::Clock::duration>(
                                      std::chrono::duration<double>(seconds + 1000));
}

TEST(CollectionPlan, RunsOnceNoPageHadInputForAFewSecondsAndDrawingAsksOnceAMinute) {
  const std::vector<Case> cases = {
      {"a list read: due three seconds after the ask", {ask(10, Reason::list, true, true, 13), run(13)}},
      {"input before the ask counts from the ask; input after it moves the collection on",
       {input(9, false, -1), ask(10, Reason::list, true, true, 13), input(12, true, 15),
        input(14.5, true, 17.5), run(17.5)}},
      {"asks made before the collection runs are served by it",
       {ask(10, Reason::list, true, true, 13), ask(11, Reason::away, true, true, 13),
        ask(12, Reason::drawing, true, true, 13), run(13)}},
      {"drawing asks within a minute of a collection are not taken",
       {ask(0, Reason::drawing, true, true, 3), run(3), ask(40, Reason::drawing, false, false, -1),
        ask(62.9, Reason::drawing, false, false, -1), ask(63, Reason::drawing, true, true, 66)}},
      {"drawing is served by eden collections between full ones, ten minutes apart",
       {ask(0, Reason::drawing, true, true, 3), run(3), ask(63, Reason::drawing, true, true, 66),
        run(66, Scope::eden), ask(540, Reason::drawing, true, true, 543), run(602.9, Scope::eden),
        ask(663, Reason::drawing, true, true, 666), run(666), ask(726, Reason::drawing, true, true, 729),
        run(729, Scope::eden)}},
      {"the person leaving or a list read asks for a full one, also after drawing asked",
       {ask(0, Reason::list, true, true, 3), run(3), ask(70, Reason::drawing, true, true, 73),
        ask(71, Reason::away, true, true, 73), run(73), ask(140, Reason::drawing, true, true, 143),
        run(143, Scope::eden), ask(150, Reason::list, true, true, 153), run(153),
        ask(213, Reason::drawing, true, true, 216), run(216, Scope::eden)}},
      {"nor while another ask waits: the plan stays as that one made it",
       {ask(0, Reason::list, true, true, 3), run(3), ask(20, Reason::list, true, true, 23),
        ask(21, Reason::drawing, false, true, 23), run(23)}},
      {"a list read or the person leaving is taken however soon after a collection",
       {ask(0, Reason::drawing, true, true, 3), run(3), ask(5, Reason::away, true, true, 8), run(8),
        ask(9, Reason::list, true, true, 12)}},
      {"drawing within a minute of any collection waits, also of one a list asked for",
       {ask(0, Reason::list, true, true, 3), run(3), ask(30, Reason::drawing, false, false, -1)}},
      {"input with nothing asked plans nothing", {input(1, false, -1), input(2, false, -1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On the heap: GCC 12 at -O2 takes an empty optional member of one on the stack, read through
    // the inlined steps, for one that may be read uninitialized.
    const auto plan = std::make_unique<CollectionPlan>();
    for (const Step& step : c.steps) {
      SCOPED_TRACE("at " + std::to_string(step.at) + " s");
      if (step.kind == Step::ask) {
        EXPECT_EQ(plan->ask(step.reason, at(step.at)), step.taken);
      } else if (step.kind == Step::input) {
        plan->input(at(step.at));
      } else {
        ASSERT_TRUE(plan->due().has_value()) << "a run with nothing planned";
        ASSERT_LE(*plan->due(), at(step.at)) << "a run before it was due";
        const Scope scope = plan->scope(at(step.at));
        EXPECT_EQ(scope, step.scope);
        plan->collected(scope, at(step.at));
      }
      EXPECT_EQ(plan->planned(), step.planned);
      if (step.due < 0) {
        EXPECT_FALSE(plan->due().has_value());
      } else {
        ASSERT_TRUE(plan->due().has_value());
        EXPECT_EQ(*plan->due(), at(step.due));
      }
    }
  }
}

TEST(CollectionPlan, KnowsThePagesReasonsByTheirNames) {
  EXPECT_EQ(CollectionPlan::reason_of("drawing"), Reason::drawing);
  EXPECT_EQ(CollectionPlan::reason_of("away"), Reason::away);
  EXPECT_EQ(CollectionPlan::reason_of("list"), Reason::list);
  for (const char* other : {"", "List", "lists", "collect"}) {
    EXPECT_FALSE(CollectionPlan::reason_of(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace larkwell::platform::desktop
