import { useEffect, useLayoutEffect, useMemo, useRef, type RefObject } from "react";
import type { AppInfo, createShellService } from "../services/shellService";
import { applyPanelPalette } from "../styles/palettes";
import {
  applyPanelLock,
  applyPanelOpacity,
  createThemeWriter,
  useEffectiveTheme,
  windowFlags,
} from "../styles/theme";

// The main window's look and flags as the snapshot sets them: the theme, the palette, the panel
// opacity and the native window's transparency, the pin and the window level.

type ShellService = ReturnType<typeof createShellService>;

export function useWindowLook(
  appInfo: AppInfo | null,
  appInfoLoaded: RefObject<boolean>,
  maximized: boolean | null,
  shellRef: RefObject<ShellService>,
) {
  // Views that lay themselves out around the window's state hear of every change after the first.
  const knownMaximized = useRef<boolean | null>(null);
  useEffect(() => {
    if (maximized === null) return;
    if (knownMaximized.current !== null && knownMaximized.current !== maximized) {
      window.dispatchEvent(new Event("larkwell:window-state-changed"));
    }
    knownMaximized.current = maximized;
  }, [maximized]);

  // ---- theme, palette, opacity and window flags ----
  const theme = useEffectiveTheme(appInfo?.theme ?? "system");
  const themeWriter = useMemo(() => createThemeWriter(document.documentElement), []);
  useEffect(() => () => themeWriter.dispose(), [themeWriter]);
  useLayoutEffect(() => themeWriter.apply(theme), [theme, themeWriter]);
  useLayoutEffect(() => {
    if (appInfo) applyPanelPalette(document.documentElement, appInfo.panelPalette);
  }, [appInfo?.panelPalette, appInfo]);
  const storedOpacity = appInfo?.panelOpacity;
  const hasAppInfo = appInfo !== null;
  useEffect(() => {
    if (!hasAppInfo) return;
    const percent = applyPanelOpacity(document.documentElement, null, storedOpacity);
    void shellRef.current.refreshWindowTransparency(percent).catch(() => undefined);
  }, [storedOpacity, theme, hasAppInfo, shellRef]);
  const pinned = appInfo?.pinnedToDesktop === true;
  const level = appInfo?.windowLevel;
  useEffect(() => {
    if (!appInfoLoaded.current) return;
    applyPanelLock(document.documentElement, pinned);
    void shellRef.current.setWindowFlags(windowFlags(pinned, level)).catch(() => undefined);
  }, [pinned, level, hasAppInfo, appInfoLoaded, shellRef]);
  return theme;
}
