import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { TaskDataCore, type TaskAction, type TaskDataService, type TaskDataState } from "./taskData";

export const RECOMPUTE_MS = 60_000;

// One core per service and callback, loaded at once and recomputed every minute so that the
// date-dependent pages follow the clock (the today page at midnight).
export function useTaskData(
  service: TaskDataService,
  onAction: (action: TaskAction) => void,
): { core: TaskDataCore; state: TaskDataState; initialLoadSettled: boolean } {
  const core = useMemo(() => new TaskDataCore(service, onAction), [service, onAction]);
  const state = useSyncExternalStore(core.subscribe, core.getState, core.getState);
  const [settled, setSettled] = useState<{ core: TaskDataCore; done: boolean }>({ core, done: false });

  useEffect(() => {
    let live = true;
    void core.loadTasks().finally(() => {
      if (live) setSettled({ core, done: true });
    });
    const timer = window.setInterval(() => core.recompute(), RECOMPUTE_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
      core.dispose();
    };
  }, [core]);

  return { core, state, initialLoadSettled: settled.core === core && settled.done };
}
