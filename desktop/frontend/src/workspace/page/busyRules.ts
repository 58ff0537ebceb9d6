import type { TaskDataState } from "../../tasks/taskData";

// A store command is in flight: drops, hand-offs and the floating window's notice wait for it.
export function storeRunning(s: TaskDataState): boolean {
  return (
    s.saving || s.recognizing || s.addingAttachment || s.busyTaskIds.length > 0 || s.deletingTaskId !== null
  );
}

// As above, or a list load runs: what a hand-off that opens the editor waits for.
export function storeBusy(s: TaskDataState): boolean {
  return storeRunning(s) || s.loading;
}
