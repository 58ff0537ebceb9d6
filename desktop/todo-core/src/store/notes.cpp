#include "store/notes.h"

#include <string>

#include "base/text.h"
#include "base/time.h"
#include "store/list.h"
#include "store/storage.h"

namespace larkwell {

Result<TodoTask> append_task_note(sqlite::Connection& db, std::string_view id, std::string_view text) {
  const std::string piece = trim_white_space(text);
  if (piece.empty() || scalar_count(piece) > kMaxAppendedNoteCharacters)
    return fail(std::string(kAppendedNoteInvalidMessage));
  // The note is read and written back extended: the write lock is taken before the read.
  return in_transaction(
      db,
      [&]() -> Result<TodoTask> {
        LARKWELL_TRY(TodoTask task, load_live_task(db, id));
        // The stored note is not trimmed: one of white space only is still joined to.
        std::string note = task.note.empty() ? piece : task.note + "\n\n" + piece;
        if (scalar_count(note) > kMaxNoteCharacters) return fail(std::string(kNoteTooLongMessage));
        std::string now = now_timestamp();
        auto update = [&]() -> Status {
          LARKWELL_TRY(sqlite::Statement statement,
                       db.cached("UPDATE todo_tasks SET note=?2, updated_at=?3, version=version+1 "
                                 "WHERE id=?1 AND deleted_at IS NULL"));
          LARKWELL_TRY_STATUS(statement.bind_all(task.id, note, now));
          return statement.run();
        };
        LARKWELL_TRY_STATUS(storage(update()));
        return load_live_task(db, task.id);
      },
      TransactionKind::immediate);
}

}  // namespace larkwell
