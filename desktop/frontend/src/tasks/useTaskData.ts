import { startTransition, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { TodoTask } from "../services/records";
import { listChanges } from "./listChanges";
import { readSortKeys } from "./ordering";
import { prepareSearchTexts } from "./search";
import type { FirstAnswer } from "./taskHeads";
import { TaskDataCore, type TaskAction, type TaskDataService, type TaskDataState } from "./taskData";

export const RECOMPUTE_MS = 60_000;

function currentMinute(): number {
  return Math.floor(Date.now() / 60_000) * 60_000;
}

// One core per service and callback, loaded at once (from `firstList` when the list was asked for
// already) and recomputed every minute so that the date-dependent pages follow the clock (the today
// page at midnight); `minute` is the minute the page draws its times at. The views follow the core
// as a transition: drawing a long list then yields to input instead of holding the page; a new
// search text is drawn at once.
export function useTaskData(
  service: TaskDataService,
  onAction: (action: TaskAction) => void,
  firstList?: () => FirstAnswer | null,
): { core: TaskDataCore; state: TaskDataState; initialLoadSettled: boolean; minute: number } {
  const core = useMemo(() => new TaskDataCore(service, onAction), [service, onAction]);
  const [shown, setShown] = useState<{ core: TaskDataCore; state: TaskDataState }>(() => ({
    core,
    state: core.getState(),
  }));
  const [settled, setSettled] = useState<{ core: TaskDataCore; done: boolean }>({ core, done: false });
  const [minute, setMinute] = useState(currentMinute);
  const firstListRef = useRef(firstList);
  firstListRef.current = firstList;

  useEffect(() => {
    let live = true;
    // The first list is drawn at once: a transition would yield its long first render to every
    // answer that comes meanwhile and begin it again after each, while there is nothing yet to
    // keep responsive. It is drawn right as it is taken, not in a task of its own: WebKit ran that
    // task only after other work of the page, about 430 ms later at 100,000 tasks. A key typed
    // into the search box is drawn in the same render as the box's own text, which it follows at
    // once (the list draws a page of cards): one render and one commit a key rather than the
    // box's and then the list's.
    let drawnOnce = false;
    let search = core.getState().search;
    // The counts are shown once the first load has settled: with the first list that the load
    // brings, in the same render, since a transition of its own after it yielded to every answer
    // that came meanwhile (at 100,000 tasks the counts came seconds after the first card).
    const settle = () => setSettled((was) => (was.core === core && was.done ? was : { core, done: true }));
    const follow = () => {
      const state = core.getState();
      const first = !drawnOnce && state.tasks.length > 0;
      if (first || state.search !== search) {
        drawnOnce ||= first;
        search = state.search;
        if (live) {
          if (first)
            flushSync(() => {
              setShown({ core, state });
              // The stand-ins' counts are the list's own.
              if (!state.loading || state.partial) settle();
            });
          else setShown({ core, state });
        }
        return;
      }
      // A command's answer is what the person waits to see (the edited card, the editor closing
      // with it): drawn at the same priority as the editor's own state, in one render with it. As
      // a transition it was drawn only after every other answer the change brought had come.
      if (core.isAnswering()) {
        if (live) setShown({ core, state });
        return;
      }
      startTransition(() => {
        if (live) setShown({ core, state });
      });
    };
    const unsubscribe = core.subscribe(follow);
    follow();
    void core.loadTasks(firstListRef.current?.() ?? undefined).finally(() => {
      // On the page's timeline, where a benchmark of the start reads it: the whole list is in.
      performance.mark("larkwell:first-load-settled");
      if (live) startTransition(settle);
    });
    // Within a day only the cards' times change with the minute: the core stays as it is.
    const timer = window.setInterval(() => {
      core.recompute();
      startTransition(() => setMinute(currentMinute()));
    }, RECOMPUTE_MS);
    return () => {
      live = false;
      unsubscribe();
      window.clearInterval(timer);
      core.dispose();
    };
  }, [core]);

  const state = shown.core === core ? shown.state : core.getState();
  // Stand-ins have no texts: the search is prepared once the rest has come.
  usePreparedSearch(core, state.tasks, state.archivedTasks, !state.partial);
  return { core, state, initialLoadSettled: settled.core === core && settled.done, minute };
}

const PREPARE_CHUNK = 250;
// The longest stretch of the page's thread one step takes: what the browser says is left of an
// idle period, up to this, or a short one when the idle callback comes late.
const PREPARE_MOST_MS = 40;
const PREPARE_LATE_MS = 8;

// Each list's order for the pages and the search is sorted while the page is idle, a part at a
// time (from the heads already, which order the list as the records do); once the records are in,
// their search texts, readings and sort keys are prepared a few hundred tasks at a time for as
// long as the idle period lasts, and then laid beside that order, so that the first key of a search
// finds them ready; tasks prepared before cost a look-up. At 100,000 tasks a fixed 8 ms an idle
// period left most of them for the first key to prepare.
function usePreparedSearch(
  core: TaskDataCore,
  tasks: readonly TodoTask[],
  archivedTasks: readonly TodoTask[],
  ready: boolean,
): void {
  // The lists whose every record was prepared last: after a change of a few tasks only the
  // records it brought are prepared, rather than a look-up of each of 100,000 after every edit.
  const prepared = useRef<{ tasks: readonly TodoTask[]; archivedTasks: readonly TodoTask[] } | null>(null);
  useEffect(() => {
    // Found in the first idle step: a walk of both lists, where no change noted them.
    let all: readonly TodoTask[] | null = null;
    const toPrepare = () => {
      const was = prepared.current;
      const active = was && listChanges(was.tasks, tasks);
      const archive = active && listChanges(was.archivedTasks, archivedTasks);
      if (active && archive) return [...active.come, ...archive.come];
      return archivedTasks.length > 0 ? [...tasks, ...archivedTasks] : tasks;
    };
    let at = 0;
    let cancelled = false;
    const later = (step: (deadline?: IdleDeadline) => void): (() => void) => {
      if (typeof window.requestIdleCallback === "function") {
        // Within a second even on a busy page: it starts once the list is drawn, and a search
        // typed before it is done pays for what is left.
        const id = window.requestIdleCallback(step, { timeout: 1000 });
        return () => window.cancelIdleCallback(id);
      }
      const id = window.setTimeout(step, 30);
      return () => window.clearTimeout(id);
    };
    const budgetOf = (deadline?: IdleDeadline) =>
      deadline && !deadline.didTimeout
        ? Math.min(PREPARE_MOST_MS, Math.max(PREPARE_LATE_MS, deadline.timeRemaining()))
        : PREPARE_LATE_MS;
    let cancel: () => void = () => undefined;
    const order = (deadline?: IdleDeadline) => {
      if (cancelled) return;
      const started = performance.now();
      const budget = budgetOf(deadline);
      if (!core.preparePool(() => performance.now() - started >= budget)) cancel = later(order);
      else cancel = later(facts);
    };
    // Today's page facts beside the order, which the pages read from then on.
    const facts = () => {
      if (cancelled) return;
      core.preparePageFacts();
      if (ready) cancel = later(texts);
    };
    const texts = (deadline?: IdleDeadline) => {
      if (cancelled) return;
      const started = performance.now();
      const budget = budgetOf(deadline);
      all ??= toPrepare();
      while (at < all.length && performance.now() - started < budget) {
        const chunk = all.slice(at, at + PREPARE_CHUNK);
        prepareSearchTexts(chunk);
        readSortKeys(chunk);
        at += PREPARE_CHUNK;
      }
      if (at < all.length) cancel = later(texts);
      else cancel = later(index);
    };
    // The prepared texts and page facts beside the order, in a step of their own.
    const index = () => {
      if (cancelled) return;
      core.prepareSearch();
      prepared.current = { tasks, archivedTasks };
    };
    cancel = later(order);
    return () => {
      cancelled = true;
      cancel();
    };
  }, [core, tasks, archivedTasks, ready]);
}
