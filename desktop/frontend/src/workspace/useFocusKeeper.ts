import { useCallback, useEffect, useRef, type RefObject } from "react";

// Keyboard focus that would fall to the page body goes where the user was working instead: the
// editor gives it back to the card or the button that opened it; a card that leaves the page (or
// a control that a running command disables) hands it to the card itself or to its neighbour.

export interface FocusReturn {
  // The card to return to, once it is drawn again.
  taskId: string | null;
  // The accessible label of the control that opened the editor.
  opener: string | null;
}

const RETURN_DEADLINE_MS = 3000;
const FOCUSABLE =
  "button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex='-1'])";

function lost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || active === document.documentElement;
}

function usable(element: HTMLElement | null | undefined): element is HTMLElement {
  if (!element || !element.isConnected || element.closest("[inert]")) return false;
  if ((element as HTMLButtonElement).disabled) return false;
  return getComputedStyle(element).visibility !== "hidden" && element.getClientRects().length > 0;
}

function cardOf(root: HTMLElement, taskId: string): HTMLElement | null {
  return (
    Array.from(root.querySelectorAll<HTMLElement>("article.task-card[data-task-id]")).find(
      (card) => card.dataset.taskId === taskId,
    ) ?? null
  );
}

function byLabel(root: HTMLElement, label: string): HTMLElement | null {
  return (
    Array.from(root.querySelectorAll<HTMLElement>("[aria-label]")).find(
      (el) => el.getAttribute("aria-label") === label && usable(el),
    ) ?? null
  );
}

// Where the page starts for a keyboard user when nothing better is left.
function startOf(root: HTMLElement): HTMLElement | null {
  return byLabel(root, "新增任务") ?? root.querySelector<HTMLElement>(".status-tab[aria-current='page']");
}

interface Remembered {
  element: HTMLElement;
  taskId: string | null;
  index: number;
  // The element's ancestors inside the root, nearest first: the closest one still drawn offers
  // the next focus for controls outside the cards.
  ancestors: HTMLElement[];
}

export function useFocusKeeper(rootRef: RefObject<HTMLElement | null>) {
  const pendingReturn = useRef<{ target: FocusReturn; until: number } | null>(null);
  const check = useRef<() => void>(() => undefined);

  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    let remembered: Remembered | null = null;
    let frame = 0;

    const onFocusIn = (event: FocusEvent) => {
      const element = event.target as HTMLElement;
      pendingReturn.current = null;
      const card = element.closest<HTMLElement>("article.task-card[data-task-id]");
      const cards = Array.from(root.querySelectorAll("article.task-card[data-task-id]"));
      const ancestors: HTMLElement[] = [];
      for (let at = element.parentElement; at && at !== root; at = at.parentElement) ancestors.push(at);
      remembered = {
        element,
        taskId: card?.dataset.taskId ?? null,
        index: card ? cards.indexOf(card) : -1,
        ancestors,
      };
    };
    // A pointer user puts the focus where they click (or nowhere): only keyboard focus is kept.
    const onPointerDown = () => {
      remembered = null;
    };

    const resolveReturn = (): HTMLElement | null => {
      const wanted = pendingReturn.current;
      if (!wanted) return null;
      if (wanted.target.taskId) return cardOf(root, wanted.target.taskId);
      if (wanted.target.opener) return byLabel(root, wanted.target.opener) ?? startOf(root);
      return startOf(root);
    };

    const resolveLoss = (): HTMLElement | null => {
      const was = remembered;
      if (!was || usable(was.element)) return null;
      if (was.taskId !== null) {
        const same = cardOf(root, was.taskId);
        if (usable(same)) return same;
        const cards = Array.from(
          root.querySelectorAll<HTMLElement>("article.task-card[data-task-id]"),
        ).filter(usable);
        if (cards.length > 0) return cards[Math.min(Math.max(was.index, 0), cards.length - 1)];
        return startOf(root);
      }
      const kept = was.ancestors.find((ancestor) => ancestor.isConnected && root.contains(ancestor));
      const inside = kept
        ? Array.from(kept.querySelectorAll<HTMLElement>(FOCUSABLE)).find(usable)
        : undefined;
      return inside ?? startOf(root);
    };

    const run = () => {
      frame = 0;
      const wanted = pendingReturn.current;
      if (wanted) {
        const waiting = Date.now() < wanted.until;
        // The view that had the focus may not have gone yet: wait for it, until the deadline.
        if (!lost()) {
          if (waiting) schedule();
          else pendingReturn.current = null;
          return;
        }
        const target = resolveReturn();
        if (usable(target)) {
          pendingReturn.current = null;
          target.focus();
        } else if (waiting) schedule();
        else {
          // The card did not come back on this page (the task moved on): start from the top.
          pendingReturn.current = null;
          const start = startOf(root);
          if (usable(start)) start.focus();
        }
        return;
      }
      if (!lost()) return;
      const target = resolveLoss();
      if (usable(target)) target.focus();
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(run);
    };
    check.current = schedule;

    const observer = new MutationObserver(schedule);
    observer.observe(root, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["disabled", "inert", "class"],
    });
    // A dialog or menu drawn in a portal that closes takes the focus with it.
    observer.observe(document.body, { childList: true });
    root.addEventListener("focusin", onFocusIn);
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => {
      observer.disconnect();
      root.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("pointerdown", onPointerDown, true);
      if (frame !== 0) cancelAnimationFrame(frame);
      check.current = () => undefined;
    };
  }, [rootRef]);

  const returnFocus = useCallback((target: FocusReturn) => {
    pendingReturn.current = { target, until: Date.now() + RETURN_DEADLINE_MS };
    check.current();
  }, []);

  return { returnFocus };
}
