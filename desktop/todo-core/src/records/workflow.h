#pragma once
// The user's workflow stages (one definition per database) and where a task stands among them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace larkwell {

// Order matters: it is the order the unknown-variant error lists the names in.
enum class WorkflowStageIcon {
  circle,
  dots,
  clock,
  flag,
  star,
  checklist,
  circle_alert,
  circle_plus,
  circle_question,
  circle_star,
  hourglass,
};

struct WorkflowStage {
  std::string id;
  std::string name;
  std::optional<WorkflowStageIcon> icon;
  bool hidden = false;

  bool operator==(const WorkflowStage&) const = default;
};

struct WorkflowDefinition {
  std::int64_t revision = 0;
  std::vector<WorkflowStage> stages;

  bool operator==(const WorkflowDefinition&) const = default;
};

struct WorkflowHistoryEntry {
  std::string stage_id;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;

  bool operator==(const WorkflowHistoryEntry&) const = default;
};

struct WorkflowTaskState {
  std::string stage_id;
  std::optional<std::string> started_at;
  std::vector<WorkflowHistoryEntry> history;

  bool operator==(const WorkflowTaskState&) const = default;
};

}  // namespace larkwell
