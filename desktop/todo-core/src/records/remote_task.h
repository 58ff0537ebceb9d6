#pragma once
// A task as the official sync service sends it (the tasks of a pulled page, the task and the
// related tasks of a push outcome). Times and the status stay text here: converting a remote task
// into a local one parses and judges them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/repeat.h"
#include "records/step.h"
#include "records/workflow.h"

namespace larkwell {

// A step of a remote task; unlike a stored step, `completed` must be given.
using RemoteStep = TodoStep;

// One entry of a remote task's attachment manifest; other members (the `name` the push side
// writes) are skipped when read.
struct RemoteAttachment {
  std::string id;

  bool operator==(const RemoteAttachment&) const = default;
};

// Members in declaration order, which is also the order of the array form.
struct RemoteTask {
  std::optional<WorkflowTaskState> workflow;
  // Three states that the conversion treats apart: not given (`repeat_given` false), given as
  // null (given, no rule) and given as a rule.
  bool repeat_given = false;
  std::optional<RepeatRule> repeat;
  std::optional<RepeatCompletion> repeat_completion;
  std::optional<std::string> repeat_source_id;
  std::optional<std::vector<RemoteStep>> steps;  // an empty list is not none
  std::optional<StepCompletion> step_completion;
  std::optional<std::string> created_at;
  std::string id;
  std::string customer_name;
  std::string title;
  std::optional<std::string> note;
  std::string status;  // expected to be a TodoStatus text; the conversion checks it
  std::optional<std::string> received_at;
  std::optional<std::string> due_at;
  std::optional<std::string> urgent_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> archived_at;
  std::optional<std::string> reminder_at;
  std::optional<std::int64_t> reminder_revision;
  std::optional<std::string> category;
  std::optional<std::string> start_at;
  std::optional<std::string> waiting_at;
  std::optional<std::string> deleted_at;
  std::int64_t version = 0;
  std::optional<std::vector<RemoteAttachment>> attachment_manifest;
  std::string updated_at;

  bool operator==(const RemoteTask&) const = default;
};

}  // namespace larkwell
