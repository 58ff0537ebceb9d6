import { useCallback, useRef, useState } from "react";
import type { AppInfo } from "../services/shellService";
import type { SettingsSnapshot } from "../services/records";
import { toUserError } from "../services/userError";
import type { WindowControls } from "../shared/windowControls";
import { closeLabelOf } from "../shared/windowLabels";

// The shell's window controls: the theme toggle, the window level and desktop pin, and the window
// buttons, which wait while the interface scale resizes the window.

export interface WindowOperations {
  setTheme: (theme: string) => Promise<unknown>;
  updateSettings: (patch: Record<string, unknown>) => Promise<SettingsSnapshot>;
  minimize?: () => Promise<unknown>;
  toggleMaximize?: () => Promise<unknown>;
  isMaximized?: () => Promise<boolean>;
  close?: () => Promise<unknown>;
}

export function useWindowControls(input: {
  appInfo: AppInfo | null;
  resolvedTheme: "light" | "dark";
  maximized: boolean;
  scaleBusy: boolean;
  operations: WindowOperations;
  setAppInfo: (update: (info: AppInfo | null) => AppInfo | null) => void;
  onSettingsReply: (reply: SettingsSnapshot) => void;
  onMaximizedRead: (maximized: boolean) => void;
  showError: (error: unknown) => void;
  clearMessage: () => void;
}): WindowControls {
  const [themeSaving, setThemeSaving] = useState(false);
  const [pinSaving, setPinSaving] = useState(false);
  const ref = useRef(input);
  ref.current = input;
  const themeBusy = useRef(false);
  const pinBusy = useRef(false);

  const setTheme = useCallback(async (theme: "system" | "light" | "dark") => {
    const { appInfo, operations, setAppInfo, showError, clearMessage } = ref.current;
    if (!appInfo || themeBusy.current) return;
    themeBusy.current = true;
    setThemeSaving(true);
    clearMessage();
    try {
      await operations.setTheme(theme);
      setAppInfo((info) => (info ? { ...info, theme } : info));
    } catch (error) {
      showError(error);
    } finally {
      themeBusy.current = false;
      setThemeSaving(false);
    }
  }, []);

  const saveLevel = useCallback(async (patch: Record<string, unknown>) => {
    const { appInfo, operations, onSettingsReply, showError } = ref.current;
    if (!appInfo || pinBusy.current) return;
    pinBusy.current = true;
    setPinSaving(true);
    try {
      onSettingsReply(await operations.updateSettings(patch));
    } catch (error) {
      showError(error);
    } finally {
      pinBusy.current = false;
      setPinSaving(false);
    }
  }, []);

  const windowOperation = useCallback(
    (run: ((ops: WindowOperations) => Promise<unknown>) | undefined, after?: () => void) => {
      if (ref.current.scaleBusy || !run) return;
      void run(ref.current.operations)
        .then(after)
        .catch((error: unknown) => ref.current.showError(toUserError(error)));
    },
    [],
  );

  const { appInfo, resolvedTheme, maximized, scaleBusy } = input;
  const desktopPinned = appInfo?.pinnedToDesktop === true;
  const windowLevel = appInfo?.windowLevel ?? "normal";
  const pinned = desktopPinned || windowLevel === "top";
  return {
    theme: resolvedTheme,
    themePreference: appInfo?.theme ?? "system",
    pinned,
    desktopPinned,
    windowLevel,
    busy: themeSaving || pinSaving || scaleBusy,
    closeLabel: closeLabelOf(appInfo?.closeAction),
    maximized,
    onToggleTheme: () => void setTheme(ref.current.resolvedTheme === "dark" ? "light" : "dark"),
    onSetTheme: (theme) => void setTheme(theme),
    onTogglePin: () => {
      if (desktopPinned) return;
      void saveLevel({ windowLevel: pinned ? "normal" : "top" });
    },
    onSetWindowLevel: (level) => void saveLevel({ windowLevel: level }),
    onSetPinnedToDesktop: (value) => void saveLevel({ pinnedToDesktop: value }),
    onMinimize: () => windowOperation((ops) => ops.minimize?.() ?? Promise.resolve()),
    onMaximize: () =>
      windowOperation(
        (ops) => ops.toggleMaximize?.() ?? Promise.resolve(),
        () => {
          const read = ref.current.operations.isMaximized;
          if (read)
            void read().then(
              (value) => ref.current.onMaximizedRead(value === true),
              () => undefined,
            );
        },
      ),
    onClose: () => windowOperation((ops) => ops.close?.() ?? Promise.resolve()),
  };
}
