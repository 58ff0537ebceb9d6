#include "records/todo_status.h"

namespace larkwell {

std::string_view todo_status_name(TodoStatus status) {
  switch (status) {
    case TodoStatus::pending:
      return "pending";
    case TodoStatus::in_progress:
      return "in_progress";
    case TodoStatus::completed:
      return "completed";
  }
  return "pending";
}

std::optional<TodoStatus> parse_todo_status(std::string_view text) {
  if (text == "pending") return TodoStatus::pending;
  if (text == "in_progress") return TodoStatus::in_progress;
  if (text == "completed") return TodoStatus::completed;
  return std::nullopt;
}

}  // namespace larkwell
