#pragma once
// The task and navigation sync of the fake official service, with real state per account: the
// tasks as the devices pushed them, a change counter that pull cursors name ("c<N>"), and the
// navigation document with its version. A push is accepted when its revision (updatedAt as text,
// then version) is not older than the stored copy, else answered as a conflict with the stored
// copy; a navigation push is accepted only for the stored version. Two data folders signed in to
// one account against one fake thus act as two devices. A pull fills its page by count, up to the
// request's `limit`. Knobs leave protocol families unconfirmed: a family the desk does not take is
// not known to it, so a push's members of that family are dropped, as an older service drops
// members it does not know; a push that leaves a taken family's member out (the task does not
// speak for it) keeps the stored copy's. The time the desk spent answering is kept for benchmarks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/loopback_https.h"

namespace larkwell::testing {

class FakeOfficialService;

class FakeSyncDesk {
 public:
  explicit FakeSyncDesk(FakeOfficialService& service) : service_(service) {}

  // The protocol versions the answers carry (1 by default); none leaves the member out.
  struct Families {
    std::optional<std::uint32_t> steps = 1;
    std::optional<std::uint32_t> repeat = 1;
    std::optional<std::uint32_t> workflow = 1;
  };
  void set_families(Families families);
  // The most tasks a pull page holds, when fewer than the request's `limit` (none: the limit
  // alone), as a service may answer: a few tasks then fill more pages than one run reads.
  void set_page_size(std::optional<std::uint64_t> tasks);

  // The account's copy of a task, as last pushed; none when the service has none.
  std::optional<nlohmann::json> task(const std::string& account, const std::string& id) const;
  std::size_t task_count(const std::string& account) const;
  // Stores a task as another client's push would, whatever its content.
  void put_task(const std::string& account, nlohmann::json task);
  // The account's navigation document as GET answers it.
  nlohmann::json navigation(const std::string& account) const;
  // Writes the account's navigation document as another client's accepted push would, whatever
  // its content: `members` replace the document's own, and its version counts on.
  void put_navigation(const std::string& account, nlohmann::json members);
  // Holds the next push that arrives before it is answered, until released: a test orders two
  // devices' runs with it (one device's pull answered, the other's whole run, then that push).
  void hold_next_push();
  // Waits until the held push has arrived; false when it did not within `deadline`, or the hold
  // was released first (a run that had nothing to push releases it as it ends).
  bool wait_for_held_push(std::chrono::milliseconds deadline);
  void release_held_push();
  // The time spent answering sync requests since the last reset.
  std::chrono::nanoseconds busy_time() const;
  void reset_busy_time();

  // Requests under "/v1/larkwell/sync/"; none for paths it does not know.
  std::optional<ScriptedAnswer> answer(const LoggedRequest& request);

 private:
  struct Stored {
    nlohmann::json task;
    std::uint64_t change = 0;
  };
  struct Account {
    std::map<std::string, Stored> tasks;
    // Each task's latest change, by change: a pull reads its page from here, in the time of the
    // page and not of every task the account holds.
    std::map<std::uint64_t, std::string> by_change;
    std::uint64_t changes = 0;
    nlohmann::json navigation;  // the members of the document other than its versions
    std::uint64_t navigation_version = 0;
  };

  ScriptedAnswer pull(Account& account, const nlohmann::json& body) const;
  static void store(Account& account, const std::string& id, nlohmann::json task);
  ScriptedAnswer push(Account& account, const nlohmann::json& body);
  nlohmann::json snapshot_of(const Account& account) const;
  ScriptedAnswer push_navigation(Account& account, const nlohmann::json& body);
  void add_families(nlohmann::json& answer) const;
  Account& account_locked(const std::string& id);

  FakeOfficialService& service_;
  mutable std::mutex mutex_;
  Families families_;
  std::optional<std::uint64_t> page_size_;
  std::map<std::string, Account> accounts_;
  std::chrono::nanoseconds busy_{0};
  std::mutex hold_mutex_;
  std::condition_variable hold_changed_;
  enum class Hold { none, armed, holding, released } hold_ = Hold::none;  // under hold_mutex_
};

}  // namespace larkwell::testing
