import { useEffect, useLayoutEffect, type Dispatch, type RefObject } from "react";
import { subscribe, type Listen } from "../services/commandClient";
import { EVENTS } from "../services/events";
import type { FeedbackService } from "../services/feedbackService";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import type { CentreAction } from "./centreState";
import type { FeedbackImageLoader } from "./feedbackImages";
import type { FeedbackStore } from "./feedbackStore";

// The feedback centre as a modal dialog: what opening and closing it does, its keys, its menu's
// outside press, and when the window counts as shown again.

const FOCUSABLE =
  "button:not([disabled]), textarea:not([disabled]), input:not([disabled]):not([type=file]), [tabindex='0']";
const composing = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

// The store follows the account's tickets while the centre is open; the images it loaded go with it.
export function useCentreOpening(
  open: boolean,
  store: FeedbackStore,
  services: FeedbackService,
  loader: FeedbackImageLoader,
) {
  useEffect(() => {
    if (!open) return;
    loader.reset();
    store.open(services);
    return () => {
      store.close();
      loader.reset();
    };
  }, [open, services, store, loader]);
}

// The message field takes the focus as the centre opens, and what had it gets it back at the close.
export function useOpeningFocus(
  open: boolean,
  fieldRef: RefObject<HTMLTextAreaElement | null>,
  dialogRef: RefObject<HTMLDivElement | null>,
) {
  useLayoutEffect(() => {
    if (!open) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const field = fieldRef.current;
    if (field && !field.disabled) field.focus({ preventScroll: true });
    else dialogRef.current?.focus({ preventScroll: true });
    return () => {
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, [open, fieldRef, dialogRef]);
}

// The shell hears of a draft or a send in the open centre, and of none once it closes.
export function useExitActivity(
  open: boolean,
  draftOpen: boolean,
  busy: boolean,
  report: RefObject<((probe: UnsavedWorkProbe) => void) | undefined>,
) {
  useEffect(() => {
    report.current?.(open ? { draftOpen, busy } : { draftOpen: false, busy: false });
  }, [open, draftOpen, busy, report]);
  useEffect(() => () => report.current?.({ draftOpen: false, busy: false }), [report]);
}

// Escape and Tab are caught before the page's own handlers hear of them; Tab stays in the dialog.
export function useDialogKeys(
  open: boolean,
  dialogRef: RefObject<HTMLDivElement | null>,
  escape: RefObject<() => void>,
) {
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (composing(event)) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        escape.current();
        return;
      }
      if (event.key !== "Tab") return;
      const dialog = dialogRef.current;
      if (!dialog) return;
      const stops = Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
        (el) => el.offsetParent !== null || el === document.activeElement,
      );
      if (stops.length === 0) return;
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey
        ? at <= 0
          ? stops.length - 1
          : at - 1
        : at === stops.length - 1
          ? 0
          : at + 1;
      event.preventDefault();
      stops[next].focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, dialogRef, escape]);
}

// The menu closes on a press outside it, and its first item takes the focus as it opens.
export function useMenuOutsidePress(
  menuOpen: boolean,
  dialogRef: RefObject<HTMLDivElement | null>,
  moreRef: RefObject<HTMLButtonElement | null>,
  dispatch: Dispatch<CentreAction>,
) {
  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (
        dialogRef.current?.querySelector(".larkwell-feedback-menu")?.contains(target) ||
        moreRef.current?.contains(target)
      )
        return;
      dispatch({ type: "closeMenu" });
    };
    document.addEventListener("pointerdown", onDown, true);
    requestAnimationFrame(() =>
      dialogRef.current
        ?.querySelector<HTMLElement>(".larkwell-feedback-menu button:not([disabled])")
        ?.focus(),
    );
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [menuOpen, dialogRef, moreRef, dispatch]);
}

// A reply already in view counts as seen anew when the page or the main window shows again.
export function useUnreadWatch(open: boolean, listen: Listen | undefined, dispatch: Dispatch<CentreAction>) {
  useEffect(() => {
    if (!open) return;
    const restart = () => {
      if (document.visibilityState === "visible") dispatch({ type: "restartWatch" });
    };
    document.addEventListener("visibilitychange", restart);
    window.addEventListener("focus", restart);
    return () => {
      document.removeEventListener("visibilitychange", restart);
      window.removeEventListener("focus", restart);
    };
  }, [open, dispatch]);
  useEffect(() => {
    if (!open || !listen) return;
    return subscribe<unknown>(
      listen,
      EVENTS.mainVisibility,
      (shown) => dispatch({ type: "mainVisibility", shown }),
      () => undefined,
    );
  }, [open, listen, dispatch]);
}
