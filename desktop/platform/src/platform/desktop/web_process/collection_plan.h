#pragma once
// When the web process asks JavaScriptCore for a full collection. The engine collects in full only
// once its heap has doubled, so the garbage of the ball's frames and of whole-list reads piles up
// for a quarter of an hour and more before it goes. A full collection holds the one thread every
// page of the program runs on, so it waits for a few seconds in which no page had input: nobody
// then types or points at what it holds up.
//
// Pages ask for one:
//   drawing  while the ball draws; taken at most once a minute
//   away     the person has gone
//   list     a page has read a whole list (the list it held before is garbage now)
// Asks made before a planned collection runs are all served by it.
//
// Where the engine offers an eden collection (of what was made since the last collection, which
// is where the frames' garbage lies), drawing is served by one most of the time: it marks only the
// young objects and what points at them, and leaves the sweep to the engine's own pace, so it
// holds the thread a fraction of a full one, which marks and sweeps every page's whole heap. A
// full one still runs for drawing once in a while, for what outlived its frame, and for the
// person leaving and for list reads, whose garbage is old.

#include <chrono>
#include <optional>
#include <string_view>

namespace larkwell::platform::desktop {

class CollectionPlan {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;

  enum class Reason { drawing, away, list };
  enum class Scope { full, eden };

  // No page had input for this long before a collection runs, and none came since the ask.
  static constexpr std::chrono::seconds kQuiet{3};
  // Drawing alone asks for no more than one collection in this time.
  static constexpr std::chrono::seconds kDrawingEvery{60};
  // With an eden collection at hand, drawing alone asks for a full one no more often than this.
  static constexpr std::chrono::minutes kFullEvery{10};

  static std::optional<Reason> reason_of(std::string_view text) {
    if (text == "drawing") return Reason::drawing;
    if (text == "away") return Reason::away;
    if (text == "list") return Reason::list;
    return std::nullopt;
  }

  // A page asks; whether the ask is taken (a collection is then planned).
  bool ask(Reason reason, Time now) {
    if (reason == Reason::drawing && last_ && now - *last_ < kDrawingEvery) return false;
    if (!asked_) asked_ = now;
    if (reason != Reason::drawing) full_asked_ = true;
    return true;
  }

  void input(Time now) { input_ = now; }

  bool planned() const { return asked_.has_value(); }

  // When the planned collection may run; none while nothing is planned.
  std::optional<Time> due() const {
    if (!asked_) return std::nullopt;
    Time from = *asked_;
    if (input_ && *input_ > from) from = *input_;
    return from + kQuiet;
  }

  // What the planned collection is to be, where the engine offers both (else it is full).
  Scope scope(Time now) const {
    if (full_asked_ || !last_full_ || now - *last_full_ >= kFullEvery) return Scope::full;
    return Scope::eden;
  }

  void collected(Scope scope, Time now) {
    asked_.reset();
    full_asked_ = false;
    last_ = now;
    if (scope == Scope::full) last_full_ = now;
  }

 private:
  bool full_asked_ = false;
  std::optional<Time> asked_;
  std::optional<Time> last_full_;
  std::optional<Time> input_;
  std::optional<Time> last_;
};

}  // namespace larkwell::platform::desktop
