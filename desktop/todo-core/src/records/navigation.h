#pragma once
// The navigation settings that follow the account from device to device (workflow stages, the
// task tabs, quick due options, sort order), the service's versioned document that carries them,
// and the device's record of the last state it agreed with the service.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/app_settings.h"
#include "records/workflow.h"

namespace larkwell {

struct Navigation {
  std::optional<WorkflowDefinition> workflow;
  std::vector<std::string> todo_tab_order;
  std::map<std::string, std::string> todo_tab_labels;  // ascending byte order of the tab names
  std::vector<std::string> todo_tab_hidden;            // held sorted ascending: a set in effect
  std::optional<std::vector<QuickDueSetting>> quick_due_options;
  std::optional<std::string> todo_sort_order;

  bool operator==(const Navigation&) const = default;
};

// The service's document: its version numbers beside the navigation members, on one level.
struct Snapshot {
  std::optional<std::uint32_t> workflow_sync_version;
  std::uint64_t version = 0;
  Navigation navigation;

  bool operator==(const Snapshot&) const = default;
};

// Stored under the preference "sync_navigation_state".
struct Baseline {
  std::string origin;  // the service address the state was agreed with
  std::string account_id;
  Snapshot snapshot;

  bool operator==(const Baseline&) const = default;
};

}  // namespace larkwell
