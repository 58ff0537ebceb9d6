#pragma once
// The three states of a task; also the only three values the `status` column accepts.

#include <optional>
#include <string_view>

namespace larkwell {

enum class TodoStatus { pending, in_progress, completed };

// "pending", "in_progress" or "completed".
std::string_view todo_status_name(TodoStatus status);
// Exact, case-sensitive match of the three texts.
std::optional<TodoStatus> parse_todo_status(std::string_view text);

}  // namespace larkwell
