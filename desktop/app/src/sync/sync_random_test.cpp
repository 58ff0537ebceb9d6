// Three real programs in three time zones, signed in to one account of the fake official service,
// take a few hundred random steps a person could take (make, edit, complete, reopen, delete and
// bring back tasks, set steps and repeat rules, write long notes, save a backup and restore it,
// sync, two devices syncing at the same moment) while the service fails now and then, its clock
// runs ahead (tokens expire and are renewed), and another client writes into it what this program
// cannot read: tasks with members of the wrong kind, tasks too large for any answer, a navigation
// document of the wrong shape for a while. The devices' own clocks are set apart (one a few
// seconds, one minutes, slow or fast by the seed). At the end every device and the service agree,
// and every acknowledged action is found in the final state, in a kept conflict copy, or replaced
// by a later action made on a device that had already seen it or showed its value (a restored
// backup shows old values again), or by a completion it had not seen (a deletion yields the same
// way to a change made without seeing it). An action is let go only when no data of any device
// holds it any more: its device restored a backup without it before it reached the service, and no
// later restore brought it back.
//
// The default run fits CI; LARKWELL_SYNC_RANDOM_STEPS gives a longer one and
// LARKWELL_SYNC_RANDOM_SEED another seed (the seed is printed with every failure).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/time.h"
#include "store/sync_merge.h"
#include "test_support/sync_program.h"

namespace larkwell {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::service_task;
using test::SyncProgram;
using test::SyncService;

constexpr const char* kRandomAccount = "acct-random";
constexpr std::uint32_t kDefaultSeed = 20260301;
constexpr int kDefaultSteps = 260;
// About 600 KB of UTF-8: two such notes refused in one push answer pass its 1 MiB cap.
constexpr std::size_t kLongNoteCharacters = 200'000;
// The notes of service tasks no answer can carry: 1.2 MB (over the 1 MiB answer cap) and 3.3 MB
// (over the 3 MiB a single task's page was once read with).
constexpr std::size_t kOversizedCharacters[] = {400'000, 1'100'000};

std::uint64_t from_env(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// What an acknowledged action set: one field of one task (a task's customer never changes, so
// that it tells which conflict copies belong to the task).
struct Action {
  int seq = 0;
  int device = 0;
  std::string task;
  std::string customer;
  std::string field;  // exists, title, note, status, deleted, steps, repeat
  std::string value;
  std::string before;  // the field as the device showed it when the person acted
  std::set<int> seen;  // what the device had seen when it acted
  // The action brought the field back to what the device last agreed with the service: it leaves
  // no change of its own for a merge to keep (a completion made elsewhere meanwhile stands).
  bool back_to_base = false;
};

std::string steps_text(const std::optional<std::vector<TodoStep>>& steps) {
  std::string out;
  if (steps) {
    for (const TodoStep& step : *steps) out += step.text + ";";
  }
  return out;
}

std::string repeat_text(const std::optional<std::optional<RepeatRule>>& repeat) {
  if (!repeat || !*repeat) return "none";
  return std::to_string((*repeat)->interval);
}

std::string field_of(const SyncTaskRow& row, const std::string& field) {
  if (field == "title") return row.title;
  if (field == "note") return row.note;
  if (field == "status") return std::string(todo_status_name(row.status));
  if (field == "deleted") return row.deleted_at ? "true" : "false";
  if (field == "steps") return steps_text(row.steps);
  if (field == "repeat") return repeat_text(row.repeat);
  return "";
}

// The row with every time written in UTC: a restore writes the instants it brings back in the
// local offset of its machine, and the stores compare times as instants.
SyncTaskRow in_utc(SyncTaskRow row) {
  auto utc = [](std::string& text) {
    if (std::optional<TimePoint> at = parse_rfc3339(text)) text = format_utc_timestamp(*at);
  };
  auto optional_utc = [&](std::optional<std::string>& text) {
    if (text) utc(*text);
  };
  utc(row.received_at);
  utc(row.updated_at);
  for (std::optional<std::string>* text :
       {&row.start_at, &row.due_at, &row.reminder_at, &row.urgent_at, &row.waiting_at, &row.completed_at,
        &row.archived_at, &row.deleted_at, &row.created_at})
    optional_utc(*text);
  if (row.repeat_completion) optional_utc(row.repeat_completion->previous_reminder_at);
  if (row.workflow) {
    optional_utc(row.workflow->started_at);
    for (WorkflowHistoryEntry& entry : row.workflow->history) {
      optional_utc(entry.started_at);
      optional_utc(entry.completed_at);
    }
  }
  return row;
}

// The titles a push warning names ("why：A、B；why：C").
std::set<std::string> titles_named(const Json& report) {
  std::set<std::string> titles;
  if (!report.is_object() || !report["pushWarning"].is_string()) return titles;
  const std::string warning = report["pushWarning"].get<std::string>();
  const std::string colon = "：", comma = "、", semicolon = "；";
  std::size_t at = 0;
  while ((at = warning.find(colon, at)) != std::string::npos) {
    at += colon.size();
    const std::size_t end = std::min(warning.find(semicolon, at), warning.size());
    std::size_t from = at;
    while (from < end) {
      const std::size_t next = std::min(warning.find(comma, from), end);
      titles.insert(warning.substr(from, next - from));
      from = next + comma.size();
    }
    at = end;
  }
  return titles;
}

// The members in which two rows differ, for the failure message.
std::string difference(const SyncTaskRow& a, const SyncTaskRow& b) {
  std::ostringstream out;
  auto compare = [&](const char* name, const std::string& x, const std::string& y) {
    if (x != y) out << name << ": \"" << x << "\" / \"" << y << "\"; ";
  };
  auto text = [](const std::optional<std::string>& t) { return t.value_or("(none)"); };
  compare("title", a.title, b.title);
  compare("note", a.note, b.note);
  compare("status", std::string(todo_status_name(a.status)), std::string(todo_status_name(b.status)));
  compare("updatedAt", a.updated_at, b.updated_at);
  compare("version", std::to_string(a.version), std::to_string(b.version));
  compare("createdAt", text(a.created_at), text(b.created_at));
  compare("receivedAt", a.received_at, b.received_at);
  compare("dueAt", text(a.due_at), text(b.due_at));
  compare("reminderAt", text(a.reminder_at), text(b.reminder_at));
  compare("reminderRevision", std::to_string(a.reminder_revision), std::to_string(b.reminder_revision));
  compare("completedAt", text(a.completed_at), text(b.completed_at));
  compare("deletedAt", text(a.deleted_at), text(b.deleted_at));
  compare("urgentAt", text(a.urgent_at), text(b.urgent_at));
  compare("steps", a.steps ? steps_text(a.steps) : "(not carried)",
          b.steps ? steps_text(b.steps) : "(not carried)");
  compare("stepCompletion", a.step_completion ? "yes" : "no", b.step_completion ? "yes" : "no");
  compare("repeat", a.repeat ? repeat_text(a.repeat) : "(not carried)",
          b.repeat ? repeat_text(b.repeat) : "(not carried)");
  compare("repeatCompletion", a.repeat_completion ? a.repeat_completion->child_id : "(none)",
          b.repeat_completion ? b.repeat_completion->child_id : "(none)");
  compare("repeatSourceId", text(a.repeat_source_id), text(b.repeat_source_id));
  compare("workflow", a.workflow ? a.workflow->stage_id : "(none)",
          b.workflow ? b.workflow->stage_id : "(none)");
  return out.str();
}

class RandomSync {
 public:
  explicit RandomSync(std::uint32_t seed) : random_(seed) {
    const char* zones[] = {"Asia/Shanghai", "America/Los_Angeles", "Europe/London"};
    // One device keeps the machine's time, one runs 5 s and one 3 minutes apart from it; which is
    // slow and which fast follows the seed.
    const std::int64_t offsets[] = {0, pick(2) ? 5'000 : -5'000, pick(2) ? 180'000 : -180'000};
    for (int i = 0; i < 3; ++i) {
      devices_.push_back(std::make_unique<SyncProgram>(
          service_, "device-" + std::to_string(i),
          std::map<std::string, std::string>{{"TZ", zones[i]},
                                             {"LARKWELL_TEST_CLOCK_OFFSET_MS", std::to_string(offsets[i])}}));
      devices_.back()->sign_in(kRandomAccount);
    }
    note("clocks apart by " + std::to_string(offsets[0]) + ", " + std::to_string(offsets[1]) + ", " +
         std::to_string(offsets[2]) + " ms");
    known_.resize(3);
    service_.fake().set_token_lifetime(std::chrono::seconds(600));
  }

  void step() {
    step_once();
    // LARKWELL_SYNC_RANDOM_TRACE=<n>: the n-th task made (from 0) on each device after every step.
    if (const char* index = std::getenv("LARKWELL_SYNC_RANDOM_TRACE"); index && *index) {
      const std::size_t n = std::strtoull(index, nullptr, 10);
      if (n >= order_.size()) return;
      const std::string traced = order_[n];
      std::string line = "    trace:";
      for (int device = 0; device < 3; ++device) {
        std::optional<SyncTaskRow> row = devices_[device]->row(traced);
        std::optional<SyncTaskRow> base = devices_[device]->base(traced);
        auto shown = [](const SyncTaskRow& r) {
          return std::string(todo_status_name(r.status)) + (r.deleted_at ? " deleted" : "") +
                 (r.workflow ? " @" + r.workflow->stage_id : "") + " v" + std::to_string(r.version);
        };
        line += " [" + std::to_string(device) + " " + (row ? shown(*row) : "-") + " base " +
                (base ? shown(*base) : "-") + "]";
      }
      std::optional<Json> held = service_.fake().sync().task(kRandomAccount, traced);
      line += " service " +
              (held ? (*held)["status"].dump() + " v" + (*held)["version"].dump() : std::string("-"));
      note(line);
    }
  }

 private:
  void step_once() {
    const int device = pick(3);
    const int kind = pick(100);
    if (kind < 18) return sync(device);
    if (kind < 22) return together(device, (device + 1 + pick(2)) % 3);
    if (kind < 30) return create(device);
    if (kind < 39) return edit(device, "title");
    if (kind < 46) return edit(device, "note");
    if (kind < 48) return edit(device, "note", kLongNoteCharacters);
    if (kind < 58) return status(device);
    if (kind < 63) return remove(device);
    if (kind < 66) return bring_back(device);
    if (kind < 72) return steps(device);
    if (kind < 77) return repeat(device);
    // Restores are where work went missing: they come often.
    if (kind < 82) return backup(device);
    if (kind < 88) return restore(device);
    if (kind < 91) return fail_once(device);
    // Another client writes what it left unreadable again after a while, readable: it reaches
    // every device through the cursor.
    if (kind < 94) return unreadable_.empty() || pick(2) == 0 ? unreadable_task() : mend_unreadable();
    if (kind < 96) return navigation_of_another_client();
    service_.fake().advance_clock(std::chrono::seconds(900));
    note("the service's clock runs 15 minutes on");
  }

 public:
  // The longest a run that synced at once with another took, its held push included, and the
  // longest another device's whole run held a push (each request of a run waits 40 s at most).
  double longest_together() const { return longest_together_; }
  double longest_hold() const { return longest_hold_; }

  // Syncs every device until a whole round brings nothing and sends nothing; the rounds it took,
  // the quiet one included.
  int settle() {
    // The other client mends what it broke: a task whose stage waits for the navigation goes out.
    if (broken_navigation_) navigation_of_another_client();
    mend_unreadable();
    for (int round = 0; round < 8; ++round) {
      bool quiet = true;
      for (int device = 0; device < 3; ++device) {
        Json report = synced(device);
        if (report.is_null() || report["pushed"] != 0 || report["appliedRemote"] != 0 ||
            report["conflicts"] != 0)
          quiet = false;
      }
      if (quiet) return round + 1;
    }
    ADD_FAILURE() << "the devices never came to rest";
    return 0;
  }

  void check() {
    std::vector<std::vector<SyncTaskRow>> rows;
    for (auto& device : devices_) {
      rows.emplace_back();
      for (SyncTaskRow& row : device->rows()) rows.back().push_back(in_utc(std::move(row)));
    }
    for (int device = 1; device < 3; ++device) {
      EXPECT_EQ(rows[device].size(), rows[0].size())
          << "device " << device << " holds another number of tasks";
      for (std::size_t i = 0; i < std::min(rows[0].size(), rows[device].size()); ++i) {
        EXPECT_TRUE(rows[device][i] == rows[0][i]) << "device " << device << " differs on " << rows[0][i].id
                                                   << ": " << difference(rows[device][i], rows[0][i]);
      }
    }
    std::map<std::string, const SyncTaskRow*> by_id;
    for (const SyncTaskRow& row : rows[0]) {
      by_id[row.id] = &row;
      std::optional<Json> held = service_.fake().sync().task(kRandomAccount, row.id);
      if (!held) {
        ADD_FAILURE() << "the service lacks " << row.id;
        continue;
      }
      EXPECT_EQ((*held)["version"], row.version) << row.id;
      EXPECT_TRUE(same_instant((*held)["updatedAt"].get<std::string>(), row.updated_at)) << row.id;
    }
    for (const Action& action : actions_) {
      // After the last round every device's data reached the service: an action it never reached
      // was restored away on its own device and never brought back.
      if (!service_known_.contains(action.seq) || action.back_to_base || replaced(action)) continue;
      auto task = by_id.find(action.task);
      if (task == by_id.end()) {
        ADD_FAILURE() << "lost task of action " << action.seq << " (" << action.field << ")";
        continue;
      }
      if (action.field == "exists" || found(*task->second, action, rows[0])) continue;
      ADD_FAILURE() << "action " << action.seq << " on device " << action.device << " set " << action.field
                    << " of " << action.task << " to \"" << action.value << "\"; found \""
                    << field_of(*task->second, action.field) << "\" and no conflict copy with it";
    }
  }

  std::string log() const {
    std::ostringstream out;
    const std::size_t shown = from_env("LARKWELL_SYNC_RANDOM_LOG", 60);
    const std::size_t from = log_.size() > shown ? log_.size() - shown : 0;
    for (std::size_t i = from; i < log_.size(); ++i) out << log_[i] << "\n";
    return out.str();
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  static double seconds_since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  void note(std::string text) { log_.push_back(std::to_string(log_.size()) + ": " + std::move(text)); }

  // The device's tasks that pass `keep`, in the order the oracle met them (ids are random; the
  // choice must follow the seed alone).
  std::vector<SyncTaskRow> tasks_of(int device, const std::function<bool(const SyncTaskRow&)>& keep) {
    std::map<std::string, SyncTaskRow> held;
    for (SyncTaskRow& row : devices_[device]->rows()) held.emplace(row.id, std::move(row));
    std::vector<SyncTaskRow> out;
    for (const std::string& id : order_) {
      auto row = held.find(id);
      if (row != held.end() && keep(row->second)) out.push_back(row->second);
    }
    return out;
  }
  std::vector<SyncTaskRow> live(int device) {
    return tasks_of(device, [](const SyncTaskRow& row) { return !row.deleted_at; });
  }
  std::optional<SyncTaskRow> any_of(std::vector<SyncTaskRow> rows) {
    if (rows.empty()) return std::nullopt;
    return rows[pick(static_cast<int>(rows.size()))];
  }

  void record(int device, const std::string& task, const std::string& customer, const std::string& field,
              const std::string& value, const std::string& before = "") {
    if (field == "exists") order_.push_back(task);
    Action action{++seq_, device, task, customer, field, value, before, known_[device]};
    if (field != "exists") {
      std::optional<SyncTaskRow> agreed = devices_[device]->base(task);
      action.back_to_base = agreed && field_of(*agreed, field) == value;
    }
    known_[device].insert(action.seq);
    action.seen = known_[device];
    note("device " + std::to_string(device) + " #" + std::to_string(action.seq) + " " + field + " of " +
         task + " = " + value);
    actions_.push_back(std::move(action));
  }

  Json synced(int device) {
    platform::HttpAnswer answer = devices_[device]->sync();
    if (!succeeded(device, answer)) return Json();
    // The run pulled what the service had and pushed what this device had.
    sent(device, answer.body);
    known_[device].insert(service_known_.begin(), service_known_.end());
    return answer.body;
  }
  void sync(int device) { synced(device); }

  bool succeeded(int device, const platform::HttpAnswer& answer) {
    if (answer.status == 200) {
      note("device " + std::to_string(device) + " synced: " + answer.text);
      return true;
    }
    ADD_FAILURE() << "device " << device << " sync: " << answer.text;
    note("device " + std::to_string(device) + " failed to sync: " + answer.text);
    return false;
  }

  // What the device's run pushed reaches what the service knows, but for the tasks its report
  // names as kept back (a stage the service may not know, a task too large, a refusal kept), and
  // for a value only a row still to be pushed holds: a merge in the run's last pass, over a copy
  // another device pushed meanwhile, goes out with the next run (the window starts one at once).
  void sent(int device, const Json& report) {
    const std::set<std::string> held = titles_named(report);
    for (int seq : known_[device]) {
      if (service_known_.contains(seq)) continue;
      const Action& action = actions_[seq - 1];
      std::optional<SyncTaskRow> row = devices_[device]->row(action.task);
      if (row && held.contains(row->title)) continue;
      if (row && action.field != "exists") {
        std::optional<SyncTaskRow> agreed = devices_[device]->base(action.task);
        const bool pending = !agreed || !same_revision(*row, *agreed);
        if (pending && (!agreed || field_of(*agreed, action.field) != action.value)) continue;
      }
      service_known_.insert(seq);
    }
  }

  // Two devices sync at the same moment, in the ordering that gives them the least to go on: the
  // first one's pull is answered, then the other's whole run, then the first one's push. When the
  // first has nothing to push, the other's run follows its own.
  void together(int first, int second) {
    testing::FakeSyncDesk& desk = service_.fake().sync();
    desk.hold_next_push();
    std::optional<platform::HttpAnswer> answer;
    const auto began = std::chrono::steady_clock::now();
    std::thread run([&] {
      answer = devices_[first]->sync();
      desk.release_held_push();
    });
    const bool held = desk.wait_for_held_push(std::chrono::seconds(120));
    const std::set<int> before = service_known_;
    const auto other_began = std::chrono::steady_clock::now();
    platform::HttpAnswer other = devices_[second]->sync();
    const double other_took = seconds_since(other_began);
    desk.release_held_push();
    run.join();
    const double first_took = seconds_since(began);
    longest_together_ = std::max(longest_together_, first_took);
    if (held) longest_hold_ = std::max(longest_hold_, other_took);
    note("devices " + std::to_string(first) + " and " + std::to_string(second) + " sync at once" +
         (held ? ", the second between the first's pull and push" : ", the first pushing nothing") + " (" +
         std::to_string(first_took) + " s, the second's run " + std::to_string(other_took) + " s)");
    if (!answer || !succeeded(first, *answer) || !succeeded(second, other)) return;
    // Each saw what the service had before either pushed (the first's pull came before the
    // other's push, the other's pull before the first's push), and its own; without a held push
    // the other's run came after the first's whole run.
    sent(first, answer->body);
    known_[first].insert(before.begin(), before.end());
    const std::set<int>& second_saw = held ? before : service_known_;
    known_[second].insert(second_saw.begin(), second_saw.end());
    sent(second, other.body);
  }

  // Another client writes a task with a member of the wrong kind, or one too large for any
  // answer: every device skips it.
  void unreadable_task() {
    if (pick(3) == 0) return oversized_task();
    Json task = service_task("坏类型-" + std::to_string(seq_));
    const int variant = pick(5);
    if (variant == 0) task["title"] = 42;
    if (variant == 1) task["category"] = Json::array({"报价"});
    if (variant == 2) task["steps"] = "步骤";
    if (variant == 3) task["steps"] = Json::array({Json{{"text", "没有编号"}, {"completed", false}}});
    if (variant == 4) task["attachmentManifest"] = Json::array({Json{{"name", "没有编号.png"}}});
    unreadable_.insert(task["id"].get<std::string>());
    note("another client wrote task " + task["id"].get<std::string>() + " of the wrong kind (" +
         std::to_string(variant) + ")");
    service_.fake().sync().put_task(kRandomAccount, std::move(task));
  }

  // Another client writes a task larger than any answer may be: every device steps past it.
  void oversized_task() {
    const std::size_t characters = kOversizedCharacters[pick(2)];
    std::string text;
    text.reserve(characters * 3);
    for (std::size_t i = 0; i < characters; ++i) text += "巨";
    Json task = service_task("巨大-" + std::to_string(seq_), text);
    unreadable_.insert(task["id"].get<std::string>());
    note("another client wrote task " + task["id"].get<std::string>() + " with a note of " +
         std::to_string(characters) + " characters");
    service_.fake().sync().put_task(kRandomAccount, std::move(task));
  }

  // Another client writes each task it left unreadable again as a task every device can take.
  void mend_unreadable() {
    for (const std::string& id : unreadable_) {
      for (auto& device : devices_) {
        EXPECT_FALSE(device->row(id)) << device->name() << " took a task it cannot read: " << id;
      }
      Json task = service_task("修好的任务");
      task["id"] = id;
      service_.fake().sync().put_task(kRandomAccount, std::move(task));
    }
    if (!unreadable_.empty()) note("another client mended " + std::to_string(unreadable_.size()) + " tasks");
    unreadable_.clear();
  }

  // Another client writes a navigation document this program cannot read, or puts back the one it
  // replaced; meanwhile only the tasks whose stage the service may not know wait.
  void navigation_of_another_client() {
    testing::FakeSyncDesk& desk = service_.fake().sync();
    if (broken_navigation_) {
      desk.put_navigation(kRandomAccount, *broken_navigation_);
      broken_navigation_.reset();
      return note("another client mended the navigation document");
    }
    Json document = desk.navigation(kRandomAccount);
    document.erase("version");
    document.erase("workflowSyncVersion");
    broken_navigation_ = document;
    const int variant = pick(3);
    if (variant == 0) document["todoTabOrder"] = "today";
    if (variant == 1) document["todoTabHidden"] = "completed";
    if (variant == 2) document["todoTabLabels"] = 5;
    desk.put_navigation(kRandomAccount, std::move(document));
    note("another client wrote a navigation document of the wrong shape (" + std::to_string(variant) + ")");
  }

  void create(int device) {
    const std::string customer = "客户-" + std::to_string(seq_ + 1);
    Json draft = test::task_draft("标题-" + std::to_string(seq_ + 1), customer);
    platform::HttpAnswer answer = devices_[device]->invoke("larkwell_create_task", {{"draft", draft}});
    if (answer.status != 200) return note("create refused: " + answer.text);
    record(device, answer.body["id"], customer, "exists", "");
  }

  void edit(int device, const std::string& field, std::size_t padding = 0) {
    std::optional<SyncTaskRow> task = any_of(live(device));
    if (!task) return;
    std::string value = (field == "title" ? "标题-" : "备注-") + std::to_string(seq_ + 1);
    for (std::size_t i = 0; i < padding; ++i) value += "长";
    Json draft = test::task_draft(task->title, task->customer_name);
    draft["note"] = task->note;
    draft["receivedAt"] = task->received_at;
    if (task->due_at) draft["dueAt"] = *task->due_at;
    draft[field] = value;
    platform::HttpAnswer answer =
        devices_[device]->invoke("larkwell_update_task", {{"id", task->id}, {"draft", draft}});
    if (answer.status != 200) return note("edit refused: " + answer.text);
    record(device, task->id, task->customer_name, field, value, field_of(*task, field));
  }

  void status(int device) {
    std::optional<SyncTaskRow> task = any_of(live(device));
    if (!task) return;
    const char* next = task->status == TodoStatus::completed ? "pending"
                       : pick(3) == 0                        ? "in_progress"
                                                             : "completed";
    if (task->status == TodoStatus::in_progress && std::string(next) == "in_progress") next = "completed";
    platform::HttpAnswer answer =
        devices_[device]->invoke("larkwell_set_status", {{"id", task->id}, {"status", next}});
    if (answer.status != 200) return note("status refused: " + answer.text);
    // What the store made of it (reopening a task with ticked steps leaves it in progress).
    record(device, task->id, task->customer_name, "status", answer.body.value("status", std::string(next)),
           field_of(*task, "status"));
    // Completing a repeating task made its next instance.
    if (std::string(next) == "completed" && task->repeat && *task->repeat) {
      for (const SyncTaskRow& row : devices_[device]->rows()) {
        if (row.repeat_source_id == task->id && !row.deleted_at &&
            std::none_of(actions_.begin(), actions_.end(),
                         [&](const Action& a) { return a.task == row.id; })) {
          record(device, row.id, row.customer_name, "exists", "");
        }
      }
    }
  }

  void remove(int device) {
    std::optional<SyncTaskRow> task = any_of(live(device));
    if (!task) return;
    platform::HttpAnswer answer = devices_[device]->invoke("larkwell_delete_task", {{"id", task->id}});
    if (answer.status != 200) return note("delete refused: " + answer.text);
    record(device, task->id, task->customer_name, "deleted", "true", "false");
  }

  void bring_back(int device) {
    std::optional<SyncTaskRow> task =
        any_of(tasks_of(device, [](const SyncTaskRow& row) { return row.deleted_at.has_value(); }));
    if (!task) return;
    platform::HttpAnswer answer = devices_[device]->invoke("larkwell_restore_task", {{"id", task->id}});
    if (answer.status != 200) return note("restore of a task refused: " + answer.text);
    record(device, task->id, task->customer_name, "deleted", "false", "true");
  }

  void steps(int device) {
    std::optional<SyncTaskRow> task = any_of(live(device));
    if (!task) return;
    const std::string text = "步骤-" + std::to_string(seq_ + 1);
    Json list =
        Json::array({Json{{"id", "s" + std::to_string(seq_ + 1)}, {"text", text}, {"completed", false}}});
    platform::HttpAnswer answer = devices_[device]->invoke(
        "larkwell_set_steps", {{"id", task->id}, {"steps", list}, {"completedStepId", nullptr}});
    if (answer.status != 200) return note("steps refused: " + answer.text);
    record(device, task->id, task->customer_name, "steps", text + ";", field_of(*task, "steps"));
  }

  void repeat(int device) {
    std::optional<SyncTaskRow> task = any_of(live(device));
    if (!task || task->status == TodoStatus::completed) return;
    const int interval = 1 + pick(3);
    Json draft = test::task_draft(task->title, task->customer_name);
    draft["note"] = task->note;
    draft["receivedAt"] = task->received_at;
    draft.update(test::daily_repeat(interval, interval));
    platform::HttpAnswer answer =
        devices_[device]->invoke("larkwell_update_task", {{"id", task->id}, {"draft", draft}});
    if (answer.status != 200) return note("repeat refused: " + answer.text);
    record(device, task->id, task->customer_name, "repeat", std::to_string(interval),
           field_of(*task, "repeat"));
  }

  void backup(int device) {
    const fs::path zip = service_.root() / ("backup-" + std::to_string(backups_.size()) + ".zip");
    devices_[device]->export_backup(zip);
    backups_.push_back({device, seq_, known_[device], zip});
    note("device " + std::to_string(device) + " saved " + zip.filename().string());
  }

  void restore(int device) {
    std::vector<const Backup*> own;
    for (const Backup& backup : backups_) {
      if (backup.device == device) own.push_back(&backup);
    }
    if (own.empty()) return;
    const Backup& chosen = *own[pick(static_cast<int>(own.size()))];
    devices_[device]->restore_backup(chosen.zip);
    // What this device had made since that backup and not synced is gone with the restore, which
    // the person chose, until a later restore brings it back; what it had seen since is no longer
    // in its data. What the device holds now is what the backup held.
    known_[device] = chosen.known;
    note("device " + std::to_string(device) + " restored " + chosen.zip.filename().string());
  }

  void fail_once(int device) {
    const char* path = pick(2) == 0 ? "/v1/larkwell/sync/pull" : "/v1/larkwell/sync/push";
    service_.fake().server().script_once(
        path, testing::ScriptedAnswer::json(503, R"({"error":"service_unavailable"})"));
    platform::HttpAnswer failed = devices_[device]->sync();
    service_.fake().server().clear_scripts();
    note("device " + std::to_string(device) + " met a failing " + path + ": " + failed.text);
    // The person tries again; whatever the failed run sent, this run completes before anyone acts.
    synced(device);
  }

  bool replaced(const Action& action) const {
    if (action.field == "exists") return false;
    auto concurrent = [](const Action& a, const Action& b) {
      return !a.seen.contains(b.seq) && !b.seen.contains(a.seq);
    };
    return std::any_of(actions_.begin(), actions_.end(), [&](const Action& other) {
      if (other.seq == action.seq || other.task != action.task || other.field != action.field ||
          action.seen.contains(other.seq))
        return false;
      if (other.seq > action.seq && (other.seen.contains(action.seq) || other.before == action.value))
        return true;
      // Two completions made without seeing each other are one outcome: a change of status that saw
      // either, made before the other or after, replaced both.
      return action.field == "status" && action.value == "completed" &&
             std::any_of(actions_.begin(), actions_.end(), [&](const Action& twin) {
               return twin.task == action.task && twin.field == "status" && twin.value == "completed" &&
                      concurrent(twin, action) && other.seen.contains(twin.seq);
             });
    });
  }

  bool found(const SyncTaskRow& task, const Action& action, const std::vector<SyncTaskRow>& rows) const {
    if (field_of(task, action.field) == action.value) return true;
    // A completion is never undone by a change of status that did not see it: a reopen yields to
    // a completion made without its knowledge, also where it undid another copy of that outcome.
    if (action.field == "status" && action.value != "completed" && task.status == TodoStatus::completed &&
        std::any_of(actions_.begin(), actions_.end(), [&](const Action& other) {
          return other.task == action.task && other.field == "status" && other.value == "completed" &&
                 !action.seen.contains(other.seq);
        }))
      return true;
    // A deletion never hides a change made without seeing it: the task stays live for that change.
    if (action.field == "deleted" && action.value == "true" && !task.deleted_at &&
        std::any_of(actions_.begin(), actions_.end(), [&](const Action& other) {
          return other.task == action.task && other.field != "deleted" && other.field != "exists" &&
                 !action.seen.contains(other.seq) && !other.seen.contains(action.seq);
        }))
      return true;
    for (const SyncTaskRow& row : rows) {
      if (row.customer_name != action.customer || !row.title.ends_with(kConflictCopyMark)) continue;
      std::string value = field_of(row, action.field);
      if (action.field == "title") value = value.substr(0, value.size() - kConflictCopyMark.size());
      if (value == action.value) return true;
    }
    return false;
  }

  struct Backup {
    int device;
    int seq;
    std::set<int> known;
    fs::path zip;
  };

  SyncService service_;
  std::vector<std::unique_ptr<SyncProgram>> devices_;
  std::mt19937 random_;
  int seq_ = 0;
  std::vector<Action> actions_;
  std::vector<std::set<int>> known_;
  std::set<int> service_known_;
  std::vector<Backup> backups_;
  std::vector<std::string> log_;
  std::vector<std::string> order_;    // task ids as the oracle met them
  std::set<std::string> unreadable_;  // ids of the service tasks no device may take
  // The navigation document another client replaced with one of the wrong shape, while it lasts.
  std::optional<Json> broken_navigation_;
  double longest_together_ = 0;
  double longest_hold_ = 0;
};

TEST(SyncRandom, ThreeDevicesAgreeAndLoseNoAcknowledgedAction) {
  const auto seed = static_cast<std::uint32_t>(from_env("LARKWELL_SYNC_RANDOM_SEED", kDefaultSeed));
  const auto steps = static_cast<int>(from_env("LARKWELL_SYNC_RANDOM_STEPS", kDefaultSteps));
  SCOPED_TRACE("seed " + std::to_string(seed) + " (LARKWELL_SYNC_RANDOM_SEED), " + std::to_string(steps) +
               " steps");
  RandomSync run(seed);
  for (int i = 0; i < steps && !::testing::Test::HasFatalFailure(); ++i) run.step();
  const int rounds = run.settle();
  // Two rounds bring every device what the others hold; the third shows that nothing moves.
  std::printf(
      "seed %u: %d steps, at rest after %d rounds; the longest run at once with another %.1f s, the "
      "longest held push %.1f s\n",
      seed, steps, rounds, run.longest_together(), run.longest_hold());
  run.check();
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "the last steps:\n" << run.log();
}

}  // namespace
}  // namespace larkwell
