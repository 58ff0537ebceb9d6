#pragma once
// Three small command answers: the update check, the capture shortcut and the semantic search.

#include <optional>
#include <string>

namespace larkwell {

// The release an update check found.
struct UpdateRelease {
  std::string version;
  std::string release_notes;
  std::string published_at;

  bool operator==(const UpdateRelease&) const = default;
};

// The answer of `larkwell_check_update`.
struct UpdateStatus {
  std::string current_version;
  std::string channel;
  std::string installation_mode;  // the check writes "automatic"; the front end also knows "manual"
  bool available = false;
  std::optional<UpdateRelease> release;

  bool operator==(const UpdateStatus&) const = default;
};

// The answer of `larkwell_selection_shortcut_get` and `larkwell_selection_shortcut_set`.
struct SelectionShortcutStatus {
  std::optional<std::string> shortcut;  // the capture shortcut in force
  bool active = false;                  // registered
  std::optional<std::string> error;     // why registering it failed

  bool operator==(const SelectionShortcutStatus&) const = default;
};

// The answer of `larkwell_semantic_prepare`.
struct SemanticSearchStatus {
  bool available = false;
  bool model_ready = false;
  bool engine_loaded = false;
  std::string prepare_state;
  std::string prepare_reason;

  bool operator==(const SemanticSearchStatus&) const = default;
};

}  // namespace larkwell
