import { useEffect, useRef, useState, type RefObject } from "react";
import { subscribe, type Listen } from "../services/commandClient";
import type { SettingsSnapshot } from "../services/records";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import type { SettingsController } from "./controller";
import { escapeStep, type EscapeFacts, type SettingsFocusRequest } from "./pageState";
import { isNavTarget, isWideLayout, type NavItemId } from "./panes";
import { EVENTS } from "../services/events";

// The settings page's ties to the window and the shell: its width, the display mode, the
// settings the floating window changes, a request for a pane, Escape, the panel opacity's
// slider and what the shell hears of unsaved work.

const OPACITY_SETTLE_MS = 180;

const composing = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

const readDisplayMode = () => {
  try {
    return window.localStorage.getItem("larkwell.display-mode") === "workbench" ? "workbench" : "quick";
  } catch {
    return "quick";
  }
};

export function useWideLayout() {
  const [wide, setWide] = useState(() => isWideLayout(window.innerWidth));
  useEffect(() => {
    const follow = () => setWide(isWideLayout(window.innerWidth));
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);
  return wide;
}

// The floating window changes some settings itself; the page reads them again when it does.
export function useSettingsReload(listen: Listen, controller: SettingsController) {
  useEffect(
    () =>
      subscribe<unknown>(
        listen,
        EVENTS.settingsChanged,
        () => void controller.load(),
        () => undefined,
      ),
    [listen, controller],
  );
}

// The display mode, for the top bar's toggle.
export function useDisplayModeFollow() {
  const [displayMode, setDisplayMode] = useState(readDisplayMode);
  useEffect(() => {
    const follow = () => setDisplayMode(readDisplayMode());
    window.addEventListener("larkwell:display-mode-changed", follow);
    window.addEventListener("storage", follow);
    return () => {
      window.removeEventListener("larkwell:display-mode-changed", follow);
      window.removeEventListener("storage", follow);
    };
  }, []);
  return displayMode;
}

// A request waits for the settings to load; an older or repeated one is ignored.
export function useFocusRequest(
  request: SettingsFocusRequest | null | undefined,
  ready: boolean,
  select: (id: NavItemId) => void,
) {
  const lastSeq = useRef(-1);
  useEffect(() => {
    if (!request || request.seq <= lastSeq.current) return;
    if (!ready) return;
    lastSeq.current = request.seq;
    if (isNavTarget(request.target)) select(request.target);
  }, [request, ready, select]);
}

// Escape closes what is open on the page, else leaves it; a dialog that answers Escape itself,
// or a field that does, keeps it.
export function useSettingsEscape(
  active: boolean,
  facts: RefObject<EscapeFacts>,
  busy: RefObject<boolean>,
  onStep: RefObject<(step: Exclude<ReturnType<typeof escapeStep>, "none">) => void>,
) {
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || composing(event)) return;
      const step = escapeStep(facts.current);
      if (step === "none") return;
      if (document.querySelector('[data-settings-escape="self"]')) return;
      const focused = document.activeElement;
      if (focused instanceof Element && focused.closest("[data-settings-own-escape]")) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (busy.current) return;
      onStep.current(step);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [active, facts, busy, onStep]);
}

// The panel opacity: previewed live, saved when the slider rests.
export function useOpacityDraft(
  controller: SettingsController,
  snapshot: SettingsSnapshot | null,
  busy: RefObject<boolean>,
  onPreview: ((percent: number) => void) | undefined,
) {
  const [draft, setDraft] = useState<number | null>(null);
  const [pending, setPending] = useState(false);
  const timer = useRef<number | null>(null);
  const commit = useRef(() => undefined as void);
  commit.current = () => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
    setPending(false);
    if (draft === null || !snapshot || draft === snapshot.settings.panelOpacity) return;
    if (busy.current) return;
    void controller.update({ panelOpacity: draft });
  };
  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );
  const input = (value: number) => {
    setDraft(value);
    onPreview?.(value);
    if (timer.current !== null) window.clearTimeout(timer.current);
    setPending(true);
    timer.current = window.setTimeout(() => commit.current(), OPACITY_SETTLE_MS);
  };
  return { draft, pending, input, commit };
}

// The shell hears of unsaved work and running saves on the page, and of none once it goes.
export function useExitReport(
  draftOpen: boolean,
  busy: boolean,
  report: ((probe: UnsavedWorkProbe) => void) | undefined,
) {
  const reportRef = useRef(report);
  reportRef.current = report;
  useEffect(() => {
    reportRef.current?.({ draftOpen, busy });
  }, [draftOpen, busy]);
  useEffect(() => () => reportRef.current?.({ draftOpen: false, busy: false }), []);
}
