import { useLayoutEffect, type RefObject } from "react";
import type { TaskCardView } from "./cardView";

// The first level of compaction (0 to 2, as the card's data-signal-compact) at which the signals
// fit in their row beside the actions; measured again whenever the row's size changes.
export function useSignalCompaction(
  cardRef: RefObject<HTMLElement | null>,
  rowRef: RefObject<HTMLElement | null>,
  signalsRef: RefObject<HTMLElement | null>,
  card: TaskCardView,
  completedHistory: boolean,
): void {
  useLayoutEffect(() => {
    const row = rowRef.current;
    const signals = signalsRef.current;
    const element = cardRef.current;
    if (!row || !signals || !element) return;
    const measure = () => {
      const gapOf = (el: HTMLElement) => Number.parseFloat(getComputedStyle(el).columnGap) || 0;
      const fits = () => {
        const others = Array.from(row.children).filter((child) => child !== signals) as HTMLElement[];
        const rowGap = gapOf(row);
        const available =
          row.clientWidth -
          others.reduce((sum, el) => sum + el.getBoundingClientRect().width, 0) -
          rowGap * others.length;
        const shown = (Array.from(signals.children) as HTMLElement[]).filter(
          (el) => el.getClientRects().length > 0,
        );
        // A pill that the row has squeezed counts at its content's width, not at the squeezed box.
        const needed =
          shown.reduce((sum, el) => sum + Math.max(el.getBoundingClientRect().width, el.scrollWidth), 0) +
          gapOf(signals) * Math.max(0, shown.length - 1);
        return needed <= available + 0.5;
      };
      // Writes only when the level changes, so that cards that fit cost one read of their row.
      for (const level of [0, 1, 2]) {
        const wanted = level === 0 ? undefined : String(level);
        if (element.dataset.signalCompact !== wanted) {
          if (wanted === undefined) delete element.dataset.signalCompact;
          else element.dataset.signalCompact = wanted;
        }
        if (level === 2 || fits()) return;
      }
    };
    // The observer reports every row once after layout, batched for all cards of a frame.
    if (typeof ResizeObserver !== "function") {
      measure();
      return;
    }
    const observer = new ResizeObserver(measure);
    observer.observe(row);
    return () => observer.disconnect();
    // Measured again when what the signals show changes.
  }, [
    cardRef,
    rowRef,
    signalsRef,
    card.startLabel,
    card.dueLabel,
    card.reminderLabel,
    card.reminderSet,
    card.waiting,
    card.attachmentCount,
    completedHistory,
  ]);
}
