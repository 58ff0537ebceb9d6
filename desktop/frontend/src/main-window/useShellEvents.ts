import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type MutableRefObject,
  type RefObject,
  type SetStateAction,
} from "react";
import { startClientMetricsReporter } from "../services/clientMetrics";
import { subscribe } from "../services/commandClient";
import { EVENTS } from "../services/events";
import type { TaskHead, TodoTask } from "../services/records";
import type { FirstAnswer } from "../tasks/taskHeads";
import type { AppInfo, createShellService, ShortcutStatus } from "../services/shellService";
import { toUserError } from "../services/userError";
import type { FloatingDropRequest, SystemMessage } from "../shared/requests";
import { takeAppInfoAskedAtStart, takeListAskedAtStart } from "./listAtStart";
import type { MainShellHost } from "./mainShellHost";
import type { OpenRequest, ShellRequestAction } from "./shellState";
import { recognitionMessage, SHORTCUT_TEXTS, shortcutStatusOf } from "./shortcutRecognition";

// The main shell's start: its calls in order, the application snapshot read again after every
// change, smart arrange's state, and the back end's events routed to the pages.

export type SmartArrangeSnapshot = { available?: unknown } | null;

type ShellService = ReturnType<typeof createShellService>;

// The application snapshot (the first one as it was asked for when the script started); a failure
// before the first one is the start-up error, and the first one's start notice is shown once.
export function useAppInfo(
  shellRef: RefObject<ShellService>,
  showError: (error: unknown) => void,
  showNotice: (text: string) => void,
) {
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [startupError, setStartupError] = useState<string | null>(null);
  const appInfoLoaded = useRef(false);
  const readAppInfo = useCallback(
    (live: () => boolean) =>
      (takeAppInfoAskedAtStart() ?? shellRef.current.appInfo())
        .then((info) => {
          if (!live()) return;
          const first = !appInfoLoaded.current;
          appInfoLoaded.current = true;
          // Read again after every change of the store, mostly as it was: the same snapshot kept
          // leaves the shell and every window part drawn from it as they are.
          setAppInfo((was) => (sameJson(was, info) ? was : info));
          if (first && typeof info?.startNotice === "string" && info.startNotice)
            showNotice(info.startNotice);
        })
        .catch((error: unknown) => {
          if (!live()) return;
          if (!appInfoLoaded.current) setStartupError(toUserError(error).message);
          else showError(error);
        }),
    [shellRef, showError, showNotice],
  );
  return { appInfo, setAppInfo, startupError, appInfoLoaded, readAppInfo };
}

export interface ShellEventsInput {
  hostRef: RefObject<MainShellHost>;
  shellRef: RefObject<ShellService>;
  readAppInfo: (live: () => boolean) => Promise<void>;
  showError: (error: unknown) => void;
  openSettingsAt: (target?: string | null) => void;
  closeSettings: () => void;
  // Filled in by the shell once the safe exit and the sync loop exist.
  isFrozen: RefObject<() => boolean>;
  requestSync: RefObject<(reason: "resume" | "local-change") => void>;
  firstList: MutableRefObject<FirstAnswer | null>;
  readSmartArrange: MutableRefObject<() => Promise<void>>;
  smartArrangeSeq: MutableRefObject<number>;
  setSmartArrange: (state: SmartArrangeSnapshot) => void;
  setShortcut: Dispatch<SetStateAction<ShortcutStatus>>;
  setSystemMessage: (message: SystemMessage | null) => void;
  setMaximized: (maximized: boolean) => void;
  setAppInfo: Dispatch<SetStateAction<AppInfo | null>>;
  request: Dispatch<ShellRequestAction>;
}

// ---- start-up, in order ----
export function useShellEvents(input: ShellEventsInput) {
  const { hostRef, shellRef, readAppInfo, showError, openSettingsAt, closeSettings } = input;
  const latest = useRef(input);
  latest.current = input;
  useEffect(() => {
    let alive = true;
    const live = () => alive;
    const { invoke, listen } = hostRef.current;
    const commands = shellRef.current;
    const { isFrozen, requestSync, firstList, readSmartArrange, smartArrangeSeq } = latest.current;
    const { setSmartArrange, setShortcut, setSystemMessage, setMaximized, setAppInfo, request } =
      latest.current;
    // Only the newest word on smart arrange counts: a read that a later read or a switch overtook
    // would bring back the state from before it.
    readSmartArrange.current = () => {
      const asked = ++smartArrangeSeq.current;
      return shellRef.current
        .smartArrangeState()
        .then((status) => {
          if (alive && asked === smartArrangeSeq.current)
            setSmartArrange(
              status && typeof status === "object" ? (status as { available?: unknown }) : null,
            );
        })
        .catch((error: unknown) => {
          if (!alive || asked !== smartArrangeSeq.current) return;
          setSmartArrange(null);
          showError(error);
        });
    };
    void commands.refreshWindowTransparency(100).catch(() => undefined);
    void commands.setWindowFlags({ pinned: false, topmost: false }).catch(() => undefined);
    const stopMetrics = startClientMetricsReporter(invoke, "main");
    void readSmartArrange.current();
    commands
      .selectionShortcut()
      .then((status) => {
        if (!alive || !status || typeof status !== "object") return;
        const read = shortcutStatusOf(status);
        setShortcut(read);
        if (read.error) setSystemMessage(recognitionMessage(read.error, SHORTCUT_TEXTS.setFailed));
      })
      .catch((error: unknown) => {
        if (!alive) return;
        const text = toUserError(error).message;
        setShortcut((was) => ({ ...was, error: text }));
        setSystemMessage(recognitionMessage(text, SHORTCUT_TEXTS.readFailed));
      });

    const followMaximized = () => {
      hostRef.current
        .isMaximized()
        .then((value) => {
          if (alive) setMaximized(value === true);
        })
        .catch(() => undefined);
    };
    followMaximized();
    let unlistenResize: (() => void) | null = null;
    hostRef.current
      .onResized(followMaximized)
      .then((unlisten) => {
        if (alive) unlistenResize = unlisten;
        else unlisten();
      })
      .catch(() => undefined);

    void readAppInfo(live);

    const releases = [
      // The shell's part of a change; the task core hears the same event for the lists.
      subscribe<unknown>(
        listen,
        EVENTS.dataChanged,
        () => {
          firstList.current = null;
          requestSync.current("local-change");
          void readAppInfo(live);
        },
        showError,
      ),
      subscribe<unknown>(
        listen,
        EVENTS.systemError,
        (payload) => {
          if (payload === null || payload === undefined) setSystemMessage(null);
          else setSystemMessage({ tone: "error", text: toUserError(payload).message });
        },
        showError,
      ),
      subscribe<unknown>(
        listen,
        EVENTS.floatingEnabled,
        (payload) => setAppInfo((info) => (info ? { ...info, floatingBallEnabled: payload === true } : info)),
        showError,
      ),
      subscribe<OpenRequest | null>(
        listen,
        EVENTS.open,
        (payload) => {
          if (!payload || isFrozen.current()) return;
          if (payload.settings) openSettingsAt(null);
          else closeSettings();
          request({ type: "open", payload });
        },
        showError,
      ),
      subscribe<unknown>(
        listen,
        EVENTS.selectionOpenSettings,
        () => {
          if (!isFrozen.current()) openSettingsAt("selectionCapture");
        },
        showError,
      ),
      subscribe<FloatingDropRequest | null>(
        listen,
        EVENTS.floatingDrop,
        (payload) => {
          if (payload && typeof payload === "object" && !isFrozen.current())
            request({ type: "drop", payload });
        },
        showError,
      ),
    ];
    return () => {
      alive = false;
      stopMetrics();
      unlistenResize?.();
      for (const release of releases) release();
    };
  }, [hostRef, shellRef, readAppInfo, showError, openSettingsAt, closeSettings]);
}

// The task list is asked for at once (or was, as the script started), beside the settings, and
// handed to the page when it is drawn; a change to the data before then leaves the page to ask
// anew.
export function useFirstList(
  services: { listTasks: () => Promise<TodoTask[]>; listTaskHeads?: () => Promise<TaskHead[]> },
  firstList: MutableRefObject<FirstAnswer | null>,
) {
  useEffect(() => {
    const asked: FirstAnswer =
      takeListAskedAtStart() ??
      (services.listTaskHeads ? { heads: services.listTaskHeads() } : { list: services.listTasks() });
    // The page reports a failure when it takes the answer; one it never takes is no one's.
    ("heads" in asked ? asked.heads : asked.list).catch(() => undefined);
    firstList.current = asked;
    return () => {
      firstList.current = null;
    };
  }, [services, firstList]);
  return useCallback(() => {
    const asked = firstList.current;
    firstList.current = null;
    return asked;
  }, [firstList]);
}

function sameJson(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}
