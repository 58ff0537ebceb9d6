import { useCallback, useEffect, useRef, useState } from "react";
import type { Invoke } from "../services/commandClient";
import { EVENTS } from "../services/events";
import { createSettingsService } from "../services/settingsService";
import { safeStorage } from "../shared/storage";
import {
  applyPrimary,
  bank,
  defaultPomodoro,
  EDGE_HIDE_KEY,
  edgeHideStep,
  nextAfterDue,
  nextFocus,
  pomodoroHoverLine,
  primaryKind,
  readPomodoro,
  startFocus,
  STEP_LINES,
  stop as stopState,
  writePomodoro,
  type PomodoroState,
} from "../shared/pomodoro";

// The pomodoro as the floating window runs it: the stored state, the tick, the steps and lines,
// and the edge-hide suspension while it is active.

export interface PomodoroOptions {
  invoke: Invoke;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
  // The user's edge-hide setting as last loaded; null until the settings have loaded.
  edgeHide: boolean | null;
  say: (line: string) => void;
  onDue: (next: "break" | "focus") => void;
  onEdgeHideFailed: (text: string) => void;
  expand: () => void;
  collapse: () => void;
}

function readSaved(storage: Storage | null): string | null {
  try {
    return storage?.getItem(EDGE_HIDE_KEY) ?? null;
  } catch {
    return null;
  }
}

function writeSaved(storage: Storage | null, value: string | null): void {
  try {
    if (value === null) storage?.removeItem(EDGE_HIDE_KEY);
    else storage?.setItem(EDGE_HIDE_KEY, value);
  } catch {
    // Without storage the setting is still switched; it is only not restored after a restart.
  }
}

export function usePomodoro(opts: PomodoroOptions) {
  const storage = safeStorage();
  const o = useRef(opts);
  o.current = opts;
  const [state, setState] = useState<PomodoroState | null>(() => readPomodoro(storage, Date.now()));
  const [now, setNow] = useState(() => Date.now());
  const [pickerOpen, setPickerOpen] = useState(false);
  const ref = useRef(state);
  const dueBefore = useRef<"break" | "focus" | null>(null);

  const commit = useCallback(
    (next: PomodoroState) => {
      ref.current = next;
      writePomodoro(storage, next);
      setState(next);
      setNow(Date.now());
    },
    [storage],
  );

  const tick = useCallback(() => {
    const at = Date.now();
    setNow(at);
    const s = ref.current;
    if (!s || s.phase === "idle") return;
    const next = bank(s, at);
    if (next !== s && JSON.stringify(next) !== JSON.stringify(s)) commit(next);
  }, [commit]);

  // The tick while a phase runs, and when the window comes back into view.
  const running = state !== null && state.phase !== "idle";
  useEffect(() => {
    if (!running) return;
    tick();
    const timer = setInterval(tick, 1000);
    const onVisible = () => {
      if (document.visibilityState === "visible") tick();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", tick);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", tick);
    };
  }, [running, tick]);

  // Turning due: the alarm, the line, and the panel with the due card.
  const due = state ? nextAfterDue(state, now) : null;
  useEffect(() => {
    if (due !== null && dueBefore.current === null) {
      o.current.say(due === "break" ? STEP_LINES["focus-due"] : STEP_LINES["break-due"]);
      o.current.onDue(due);
    }
    dueBefore.current = due;
  }, [due]);

  // Edge-hide suspension.
  const active = running || pickerOpen;
  const wasActive = useRef<boolean | null>(null);
  useEffect(() => {
    const edgeHide = opts.edgeHide;
    if (edgeHide === null) return;
    const decision = edgeHideStep({
      loaded: true,
      active,
      wasActive: wasActive.current,
      edgeHide,
      saved: readSaved(storage),
    });
    wasActive.current = active;
    if (decision.store !== undefined) writeSaved(storage, decision.store);
    if (decision.switchTo === undefined) return;
    const value = decision.switchTo;
    void (async () => {
      try {
        await createSettingsService(o.current.invoke).update({ floatingBallEdgeHide: value });
        // The update itself reloads this ball; the other windows hear of the new settings.
        await o.current.emit(EVENTS.settingsChanged, null).catch(() => undefined);
      } catch {
        o.current.onEdgeHideFailed(value ? "恢复贴边失败" : "关闭贴边失败");
      }
    })();
  }, [active, opts.edgeHide, storage]);

  const primary = useCallback(() => {
    const at = Date.now();
    const s = ref.current;
    const kind = primaryKind(s, at);
    if (kind === "pick") {
      setPickerOpen(true);
      o.current.expand();
      return;
    }
    setPickerOpen(false);
    commit(applyPrimary(s!, kind, at));
    o.current.say(STEP_LINES[kind]);
  }, [commit]);

  const pick = useCallback(
    (minutes: number) => {
      const at = Date.now();
      setPickerOpen(false);
      commit(startFocus(ref.current ?? defaultPomodoro(at), minutes, at));
    },
    [commit],
  );

  const stop = useCallback(() => {
    const s = ref.current;
    if (!s || s.phase === "idle") return;
    commit(stopState(s, Date.now()));
    setPickerOpen(false);
    o.current.say(STEP_LINES.stop);
  }, [commit]);

  const skipBreak = useCallback(() => {
    const s = ref.current;
    if (!s) return;
    commit(nextFocus(s, Date.now()));
  }, [commit]);

  return {
    state,
    now,
    pickerOpen,
    closePicker: () => setPickerOpen(false),
    primary,
    pick,
    stop,
    skipBreak,
    hoverLine: () => pomodoroHoverLine(ref.current, Date.now()),
  };
}
