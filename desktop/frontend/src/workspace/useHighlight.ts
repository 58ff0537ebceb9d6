import { useCallback, useEffect, useState, type RefObject } from "react";
import type { TodoTask } from "../services/records";

// A task the workspace points at (just saved, restored or asked for): the list grows to reach
// it, scrolls it into the middle, and the mark fades after a while.

const HIGHLIGHT_MS = 3200;
const HIGHLIGHT_SCROLL_MS = 80;

export interface Highlight {
  id: string;
  seq: number;
}

export function useHighlight() {
  const [highlight, setHighlight] = useState<Highlight | null>(null);
  const highlightTask = useCallback((id: string) => {
    setHighlight((current) => ({ id, seq: (current?.seq ?? 0) + 1 }));
  }, []);
  const clearHighlight = useCallback(() => setHighlight(null), []);
  return { highlight, highlightTask, clearHighlight };
}

export interface HighlightRevealInput {
  highlight: Highlight | null;
  clearHighlight: () => void;
  listTasks: readonly TodoTask[];
  listLimit: number;
  setListLimit: (limit: number) => void;
  listRef: RefObject<HTMLDivElement | null>;
}

export function useHighlightReveal({
  highlight,
  clearHighlight,
  listTasks,
  listLimit,
  setListLimit,
  listRef,
}: HighlightRevealInput): void {
  useEffect(() => {
    if (!highlight) return;
    const at = listTasks.findIndex((task) => task.id === highlight.id);
    if (at >= 0 && at >= listLimit) setListLimit(at + 1);
    const scroll = window.setTimeout(() => {
      const card = Array.from(listRef.current?.querySelectorAll<HTMLElement>("[data-task-id]") ?? []).find(
        (element) => element.dataset.taskId === highlight.id,
      );
      card?.scrollIntoView?.({ block: "center", behavior: "smooth" });
    }, HIGHLIGHT_SCROLL_MS);
    const clear = window.setTimeout(clearHighlight, HIGHLIGHT_MS);
    return () => {
      window.clearTimeout(scroll);
      window.clearTimeout(clear);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a new highlight starts this; the list changing under it does not restart the clock
  }, [highlight]);
}
