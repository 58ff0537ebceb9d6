import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type RefObject,
} from "react";
import type { Invoke, Listen } from "../services/commandClient";
import type { SettingsSnapshot } from "../services/records";
import {
  createSemanticReadiness,
  createSemanticSearch,
  createSemanticStatusService,
  FALLBACK_SEMANTIC_STATUS,
  type SemanticStatus,
} from "../services/semanticSearch";
import type { SettingsService } from "../services/settingsService";
import type { AppInfo, createShellService, ShortcutStatus } from "../services/shellService";
import { createUpdateService } from "../services/updateService";
import { toUserError } from "../services/userError";
import type { SystemMessage } from "../shared/requests";
import { RELEASE_LETTERS, takeReleaseLetter } from "./ReleaseLetter";
import { checkMessage } from "./shellState";
import { recognitionMessage, SHORTCUT_TEXTS, shortcutStatusOf } from "./shortcutRecognition";
import { UpdateController } from "./updateController";

// What the main shell offers its pages beside the snapshot: the category and tab saves, the
// meaning model, the capture shortcut's setting, the updates and the release letter.

type ShellService = ReturnType<typeof createShellService>;

export function useMounted(): RefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

// Every save answers with the settings record, which the snapshot takes.
export function useCategorySaves(
  settingsService: SettingsService,
  onSettingsReply: (reply: SettingsSnapshot) => void,
  showError: (error: unknown) => void,
) {
  const categorySave = useCallback(
    (save: () => Promise<SettingsSnapshot>) => async () => {
      onSettingsReply(await save());
    },
    [onSettingsReply],
  );
  const renameCategory = useCallback(
    (id: string, name: string) => categorySave(() => settingsService.renameCategory(id, name))(),
    [categorySave, settingsService],
  );
  const setCategoryColor = useCallback(
    (id: string, colour: string) => categorySave(() => settingsService.setCategoryColor(id, colour))(),
    [categorySave, settingsService],
  );
  const hideCategory = useCallback(
    (id: string) => categorySave(() => settingsService.setCategoryHidden(id, true))(),
    [categorySave, settingsService],
  );
  const updateTabSettings = useCallback(
    async (patch: Record<string, unknown>) => {
      try {
        onSettingsReply(await settingsService.update(patch));
        return { ok: true };
      } catch (error) {
        const message = toUserError(error).message;
        showError(error);
        return { ok: false, message };
      }
    },
    [onSettingsReply, settingsService, showError],
  );
  return { renameCategory, setCategoryColor, hideCategory, updateTabSettings };
}

// ---- the meaning model: read once, prepared once per window when it is neither there nor coming ----
export function useSemanticModel(
  appInfo: AppInfo | null,
  invoke: Invoke,
  hostRef: RefObject<{ invoke: Invoke }>,
  mounted: RefObject<boolean>,
) {
  const semanticAllowed = appInfo?.semanticSearchAvailable === true && appInfo.floatingBallSkin === "quibba";
  const [semanticStatus, setSemanticStatus] = useState<SemanticStatus>(FALLBACK_SEMANTIC_STATUS);
  const semanticRead = useRef(false);
  useEffect(() => {
    if (!semanticAllowed || semanticRead.current) return;
    semanticRead.current = true;
    const status = createSemanticStatusService(hostRef.current.invoke);
    void status.read().then((first) => {
      if (!mounted.current) return;
      setSemanticStatus(first);
      if (first.modelReady || first.phase !== "none") return;
      setSemanticStatus((current) =>
        current.phase === "ready" ? current : { ...current, phase: "preparing" },
      );
      void status.prepare().then((prepared) => {
        if (mounted.current) setSemanticStatus(prepared);
      });
    });
  }, [semanticAllowed, hostRef, mounted]);
  const semanticSearch = useMemo(() => createSemanticSearch(invoke), [invoke]);
  const semanticReadiness = useMemo(() => createSemanticReadiness(invoke), [invoke]);
  return { semanticAllowed, semanticStatus, semanticSearch, semanticReadiness };
}

// The settings page's shortcut field: the setter replaces the status with the back end's reply and
// hands a failure back to the recorder, whose messages come to the message bar.
export function useShortcutSetting(
  shell: ShellService,
  setSystemMessage: (message: SystemMessage | null) => void,
) {
  const [shortcut, setShortcut] = useState<ShortcutStatus>({
    shortcut: null,
    active: false,
    error: null,
  });
  const [shortcutSaving, setShortcutSaving] = useState(false);
  const setSelectionShortcut = useCallback(
    async (next: string | null) => {
      setShortcutSaving(true);
      try {
        const status = await shell.setSelectionShortcut(next);
        setShortcut(shortcutStatusOf(status));
        setSystemMessage(null);
      } finally {
        setShortcutSaving(false);
      }
    },
    [shell, setSystemMessage],
  );
  const showShortcutError = useCallback(
    (message: string | null) => {
      setSystemMessage(message ? recognitionMessage(message, SHORTCUT_TEXTS.setFailed) : null);
    },
    [setSystemMessage],
  );
  return { shortcut, setShortcut, shortcutSaving, setSelectionShortcut, showShortcutError };
}

// ---- updates: checked at start and on focus at most every six hours ----
export function useUpdates(
  invoke: Invoke,
  listen: Listen,
  hostRef: RefObject<{ onFocusChanged?: (handler: (focused: boolean) => void) => Promise<() => void> }>,
  mounted: RefObject<boolean>,
  setSystemMessage: (message: SystemMessage | null) => void,
) {
  const updates = useMemo(() => new UpdateController(createUpdateService(invoke, listen)), [invoke, listen]);
  const update = useSyncExternalStore(updates.subscribe, updates.getSnapshot);
  useEffect(() => {
    const undo = updates.mount();
    void updates.checkAuto();
    let alive = true;
    let stopFocus: (() => void) | null = null;
    const onFocus = () => void updates.checkAuto();
    const follow = hostRef.current.onFocusChanged;
    if (follow) {
      follow((focused) => {
        if (focused) onFocus();
      })
        .then((unlisten) => {
          if (alive) stopFocus = unlisten;
          else unlisten();
        })
        .catch(() => undefined);
    } else {
      window.addEventListener("focus", onFocus);
      stopFocus = () => window.removeEventListener("focus", onFocus);
    }
    return () => {
      alive = false;
      stopFocus?.();
      undo();
    };
  }, [updates, hostRef]);
  const checkUpdate = useCallback(async () => {
    const result = await updates.checkManual();
    if (!mounted.current) return;
    setSystemMessage(checkMessage(result));
  }, [updates, mounted, setSystemMessage]);
  return { updates, update, checkUpdate };
}

// The letter of a new version shows once after the update, and again on request.
export function useReleaseLetter(runningVersion: unknown) {
  const [letter, setLetter] = useState<{ version: string; text: string } | null>(null);
  const letterTaken = useRef(false);
  useEffect(() => {
    if (letterTaken.current || typeof runningVersion !== "string") return;
    letterTaken.current = true;
    const text = takeReleaseLetter(runningVersion);
    if (text !== null) setLetter({ version: runningVersion, text });
  }, [runningVersion]);
  const letterOfVersion = typeof runningVersion === "string" ? RELEASE_LETTERS[runningVersion] : undefined;
  const openReleaseLetter =
    letterOfVersion !== undefined && typeof runningVersion === "string"
      ? () => setLetter({ version: runningVersion, text: letterOfVersion })
      : undefined;
  return { letter, closeLetter: () => setLetter(null), openReleaseLetter };
}
