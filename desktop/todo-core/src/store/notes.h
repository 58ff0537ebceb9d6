#pragma once
// Appending a piece of text to a task's note, as selected text from another program is added to an
// existing task.

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "records/task.h"
#include "sqlite/connection.h"

namespace larkwell {

inline constexpr std::size_t kMaxAppendedNoteCharacters = 16384;
inline constexpr std::size_t kMaxNoteCharacters = 65536;

inline constexpr std::string_view kAppendedNoteInvalidMessage = "补充内容为空或超过长度限制";
inline constexpr std::string_view kNoteTooLongMessage = "已有备注过长，请先整理后再追加";

// The trimmed text (1 to 16,384 characters) joins the stored note after two line feeds, or becomes
// the note when it is empty; the note may then hold at most 65,536 characters. Any status, archived
// tasks included.
Result<TodoTask> append_task_note(sqlite::Connection& db, std::string_view id, std::string_view text);

}  // namespace larkwell
