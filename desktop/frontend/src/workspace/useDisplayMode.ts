import { useCallback, useEffect, useRef, useState } from "react";
import {
  autoSwitchTarget,
  layoutBand,
  profileModeOf,
  readDisplayMode,
  readProfiles,
  writeDisplayMode,
  writeProfiles,
  type DisplayMode,
} from "../shared/displayProfiles";
import { SCALE_SETTLED_EVENT, type InterfaceScaleStore } from "../shared/interfaceScale";

// The workspace's display-mode controller: the mode and its stored window size, switching by hand,
// by the window's width and for the full editor, and the guard that keeps the size a switch is
// still applying from being taken for the user's own.

export type SwitchSource = "manual" | "auto-resize" | "temporary-editor" | "programmatic-resize";

export const MODE_CHANGED_EVENT = "larkwell:display-mode-changed";
export const SWITCH_MODE_EVENT = "larkwell:switch-display-mode";
export const WINDOW_STATE_EVENT = "larkwell:window-state-changed";

export const MODE_TEXTS = {
  startFailed: "窗口大小未能调整，请在设置中重新选择界面大小。",
  switchFailed: "窗口尺寸没有自动调整成功，请拖动窗口边缘手动调整大小。",
} as const;

// Where the list stood when the quick panel's editor became the full editor.
export interface ReturnContext {
  page: string;
  search: string;
  scrollTop: number;
}

interface TemporaryEditor {
  entryReason: "temporary-editor" | null;
  returnMode: DisplayMode | null;
  returnContext: ReturnContext | null;
  latestIntent: DisplayMode | null;
}

const NO_TEMPORARY_EDITOR: TemporaryEditor = {
  entryReason: null,
  returnMode: null,
  returnContext: null,
  latestIntent: null,
};

const GUARD_MS = 1100;
const SUPPRESS_MS = 600;
const CHECK_MS = 420;

export interface DisplayModeInput {
  store: InterfaceScaleStore;
  // Whether the window is maximised; absent outside the desktop framework.
  isMaximized?: () => Promise<boolean>;
  insideFramework: boolean;
  showError: (text: string) => void;
  // A mode given by the caller replaces the controller's own (tests of one mode).
  fixedMode?: DisplayMode;
}

function innerWidth(): number {
  return typeof window === "undefined" ? 560 : window.innerWidth;
}

export function useDisplayMode({
  store,
  isMaximized,
  insideFramework,
  showError,
  fixedMode,
}: DisplayModeInput) {
  const [ownMode, setOwnMode] = useState<DisplayMode>(() => readDisplayMode());
  const mode = fixedMode ?? ownMode;
  const [switching, setSwitching] = useState(false);
  const [width, setWidth] = useState(innerWidth);
  const modeRef = useRef(mode);
  modeRef.current = mode;
  const profiles = useRef(readProfiles());
  const guard = useRef<{ width: number; until: number } | null>(null);
  const suppressUntil = useRef(0);
  const checkTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const captureSeq = useRef(0);
  const showErrorRef = useRef(showError);
  showErrorRef.current = showError;

  const resize = useCallback(
    async (next: DisplayMode, options: { initial?: boolean; restore?: boolean }) => {
      await store.resizeMode(next, profiles.current[next], options);
    },
    [store],
  );

  const temporary = useRef<TemporaryEditor>(NO_TEMPORARY_EDITOR);

  const switchMode = useCallback(
    (next: DisplayMode, source: SwitchSource) => {
      if (fixedMode) return;
      // A switch the user asked for while the full editor is open decides where closing it goes.
      if (
        source !== "temporary-editor" &&
        source !== "programmatic-resize" &&
        temporary.current.entryReason !== null
      ) {
        temporary.current = { ...temporary.current, latestIntent: next };
      }
      setOwnMode(next);
      modeRef.current = next;
      writeDisplayMode(next);
      window.dispatchEvent(new CustomEvent(MODE_CHANGED_EVENT, { detail: next }));
      const now = Date.now();
      guard.current = { width: profiles.current[next].width, until: now + GUARD_MS };
      suppressUntil.current = now + SUPPRESS_MS;
      captureSeq.current += 1;
      setSwitching(true);
      void (async () => {
        try {
          if (source === "auto-resize" && isMaximized && (await isMaximized().catch(() => false))) return;
          await resize(next, { restore: source !== "auto-resize" });
        } catch (error) {
          console.error("切换形态时调整窗口尺寸失败：", error);
          if (insideFramework) showErrorRef.current(MODE_TEXTS.switchFailed);
        } finally {
          setSwitching(false);
        }
      })();
    },
    [fixedMode, isMaximized, resize, insideFramework],
  );
  const switchRef = useRef(switchMode);
  switchRef.current = switchMode;

  // Once, at mount: the stored mode at its stored size.
  useEffect(() => {
    if (fixedMode) return;
    void resize(modeRef.current, { initial: true, restore: true }).catch((error: unknown) => {
      console.error("切换形态时调整窗口尺寸失败：", error);
      showErrorRef.current(MODE_TEXTS.startFailed);
    });
  }, [fixedMode, resize]);

  useEffect(() => {
    const scheduleCheck = (ms: number) => {
      if (checkTimer.current) clearTimeout(checkTimer.current);
      checkTimer.current = setTimeout(() => {
        checkTimer.current = null;
        if (store.getSnapshot().busy || Date.now() < suppressUntil.current) return;
        const target = autoSwitchTarget(modeRef.current, window.innerWidth);
        if (target) switchRef.current(target, "auto-resize");
      }, ms);
    };
    const onResize = () => {
      if (store.getSnapshot().busy) return;
      setWidth(window.innerWidth);
      if (!insideFramework) return;
      const now = Date.now();
      const held = guard.current;
      if (held && now < held.until && Math.abs(window.innerWidth - held.width) > 40) {
        scheduleCheck(held.until - now + 60);
        return;
      }
      guard.current = null;
      const seq = ++captureSeq.current;
      const before = modeRef.current;
      void store.captureLayoutSize().then((layout) => {
        if (!layout || seq !== captureSeq.current || before !== modeRef.current || store.getSnapshot().busy)
          return;
        if (profileModeOf(layout.width) !== before) return;
        profiles.current = writeProfiles({ ...profiles.current, [before]: layout });
      });
      scheduleCheck(CHECK_MS);
    };
    const onSettled = () => {
      captureSeq.current += 1;
      if (checkTimer.current) clearTimeout(checkTimer.current);
      checkTimer.current = null;
      guard.current = null;
      setWidth(window.innerWidth);
    };
    const onWindowState = () => {
      guard.current = null;
      suppressUntil.current = 0;
    };
    const onSwitch = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (detail === "quick" || detail === "workbench") switchRef.current(detail, "manual");
    };
    window.addEventListener("resize", onResize);
    window.addEventListener(SCALE_SETTLED_EVENT, onSettled);
    window.addEventListener(WINDOW_STATE_EVENT, onWindowState);
    window.addEventListener(SWITCH_MODE_EVENT, onSwitch);
    return () => {
      window.removeEventListener("resize", onResize);
      window.removeEventListener(SCALE_SETTLED_EVENT, onSettled);
      window.removeEventListener(WINDOW_STATE_EVENT, onWindowState);
      window.removeEventListener(SWITCH_MODE_EVENT, onSwitch);
      if (checkTimer.current) clearTimeout(checkTimer.current);
    };
  }, [store, insideFramework]);

  const toggle = useCallback(
    () => switchRef.current(modeRef.current === "quick" ? "workbench" : "quick", "manual"),
    [],
  );

  // The quick panel's editor opened as the full editor: the workbench for as long as it is open.
  const enterTemporaryEditor = useCallback((context: ReturnContext) => {
    if (modeRef.current !== "quick") return;
    temporary.current = {
      entryReason: "temporary-editor",
      returnMode: "quick",
      returnContext: context,
      latestIntent: null,
    };
    switchRef.current("workbench", "temporary-editor");
  }, []);
  // The editor closed: back to the quick panel unless the user chose a mode meanwhile. Answers the
  // list's place to restore, or null.
  const endTemporaryEditor = useCallback((): ReturnContext | null => {
    const ended = temporary.current;
    temporary.current = NO_TEMPORARY_EDITOR;
    if (ended.entryReason !== "temporary-editor" || ended.latestIntent !== null || ended.returnMode === null)
      return null;
    switchRef.current(ended.returnMode, "programmatic-resize");
    return ended.returnContext;
  }, []);

  return {
    mode,
    switching,
    width,
    band: layoutBand(width),
    switchMode,
    toggle,
    enterTemporaryEditor,
    endTemporaryEditor,
  };
}

// Closing the editor ends a full editor that the quick panel opened; `restore` then puts the list
// back where it stood.
export function useFullEditorReturn(
  open: boolean,
  end: () => ReturnContext | null,
  restore: (back: ReturnContext) => void,
) {
  const wasOpen = useRef(open);
  const latest = useRef({ end, restore });
  latest.current = { end, restore };
  useEffect(() => {
    const closed = wasOpen.current && !open;
    wasOpen.current = open;
    if (!closed) return;
    const back = latest.current.end();
    if (back) latest.current.restore(back);
  }, [open]);
}
