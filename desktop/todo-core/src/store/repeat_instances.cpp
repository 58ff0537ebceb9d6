#include "store/repeat_instances.h"

#include <string>

namespace larkwell {

namespace {

// Planning next instances is not built yet: a repeating task is refused rather than completed or
// reopened without its next instance, which would end or fork its series silently.
constexpr std::string_view kRepeatNotAvailable = "重复任务暂不能在本机完成或撤回";

}  // namespace

Result<std::optional<RepeatCompletion>> create_next_repeat_instance(sqlite::Connection&,
                                                                    const TodoTask& task,
                                                                    std::string_view) {
  if (!task.repeat) return std::optional<RepeatCompletion>();
  return fail(std::string(kRepeatNotAvailable));
}

Status undo_repeat_completion(sqlite::Connection&, const TodoTask& task, std::string_view) {
  if (!task.repeat_completion) return {};
  return fail(std::string(kRepeatNotAvailable));
}

Status restore_repeat_reminder(sqlite::Connection&, const TodoTask&,
                               const std::optional<std::string>& reminder_at, std::string_view) {
  if (!reminder_at) return {};
  return fail(std::string(kRepeatNotAvailable));
}

}  // namespace larkwell
