import { startTransition, useEffect, useMemo, useState } from "react";
import { TaskDataCore, type TaskAction, type TaskDataService, type TaskDataState } from "./taskData";

export const RECOMPUTE_MS = 60_000;

// One core per service and callback, loaded at once and recomputed every minute so that the
// date-dependent pages follow the clock (the today page at midnight). The views follow the core
// as a transition: drawing a long list then yields to input instead of holding the page.
export function useTaskData(
  service: TaskDataService,
  onAction: (action: TaskAction) => void,
): { core: TaskDataCore; state: TaskDataState; initialLoadSettled: boolean } {
  const core = useMemo(() => new TaskDataCore(service, onAction), [service, onAction]);
  const [shown, setShown] = useState<{ core: TaskDataCore; state: TaskDataState }>(() => ({ core, state: core.getState() }));
  const [settled, setSettled] = useState<{ core: TaskDataCore; done: boolean }>({ core, done: false });

  useEffect(() => {
    let live = true;
    const follow = () => {
      const state = core.getState();
      startTransition(() => {
        if (live) setShown({ core, state });
      });
    };
    const unsubscribe = core.subscribe(follow);
    follow();
    void core.loadTasks().finally(() => {
      if (live) startTransition(() => setSettled({ core, done: true }));
    });
    const timer = window.setInterval(() => core.recompute(), RECOMPUTE_MS);
    return () => {
      live = false;
      unsubscribe();
      window.clearInterval(timer);
      core.dispose();
    };
  }, [core]);

  const state = shown.core === core ? shown.state : core.getState();
  return { core, state, initialLoadSettled: settled.core === core && settled.done };
}
