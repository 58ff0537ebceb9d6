#pragma once
// The names of an Operation record of the diagnostics ring: which long operation, which of its
// stages, and how it ended. Their texts are the ones the diagnostics records carry.

#include <optional>
#include <string_view>

#include "records/enum_text.h"

namespace larkwell {

enum class OperationKind {
  task_save,
  official_login,
  official_extract,
  byok_extract,
  sync,
  update_check,
  update_download,
  update_install,
  feedback_send,
};

inline constexpr std::string_view operation_kind_texts[] = {
    "task-save",    "official-login",  "official-extract", "byok-extract",  "sync",
    "update-check", "update-download", "update-install",   "feedback-send",
};

enum class OperationStage { prepare, request, parse, persist, push, pull, apply, launch };

inline constexpr std::string_view operation_stage_texts[] = {
    "prepare", "request", "parse", "persist", "push", "pull", "apply", "launch",
};

enum class OperationOutcome { failed, succeeded };

inline constexpr std::string_view operation_outcome_texts[] = {"failed", "succeeded"};

}  // namespace larkwell
