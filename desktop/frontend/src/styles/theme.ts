import { useSyncExternalStore } from "react";

export type EffectiveTheme = "light" | "dark";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(DARK_QUERY)
    : null;
}

// The operating system's colour scheme as a store, so that views re-render when it flips.
export const systemScheme = {
  subscribe(onChange: () => void): () => void {
    const query = darkQuery();
    if (!query) return () => undefined;
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  },
  getSnapshot(): boolean {
    return darkQuery()?.matches ?? false;
  },
};

export function effectiveTheme(setting: unknown, systemDark: boolean): EffectiveTheme {
  if (setting === "light" || setting === "dark") return setting;
  return systemDark ? "dark" : "light";
}

export function useEffectiveTheme(setting: unknown): EffectiveTheme {
  const systemDark = useSyncExternalStore(systemScheme.subscribe, systemScheme.getSnapshot, () => false);
  return effectiveTheme(setting, systemDark);
}

export const THEME_SWITCH_MS = 80;

// Writes data-theme; while the whole theme flips the transitions are off for a moment, and a newer
// flip restarts that moment.
export function createThemeWriter(
  root: HTMLElement,
  schedule = window.setTimeout,
  cancel = window.clearTimeout,
) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    apply(theme: EffectiveTheme) {
      if (timer !== null) cancel(timer);
      root.classList.add("is-theme-switching");
      root.dataset.theme = theme;
      timer = schedule(() => {
        timer = null;
        root.classList.remove("is-theme-switching");
      }, THEME_SWITCH_MS);
    },
    dispose() {
      if (timer !== null) cancel(timer);
      timer = null;
      root.classList.remove("is-theme-switching");
    },
  };
}

// The panel opacity of the main window: a preview while the slider is dragged, else the stored
// value, else fully opaque. Returns the whole percentage that the window transparency command takes.
export function applyPanelOpacity(
  root: HTMLElement,
  preview: number | null | undefined,
  stored: number | null | undefined,
): number {
  const percent = typeof preview === "number" ? preview : typeof stored === "number" ? stored : 100;
  const value = percent / 100;
  root.style.setProperty("--panel-opacity", String(value));
  root.dataset.panelTranslucent = value < 1 ? "on" : "off";
  return Math.round(value * 100);
}

export function windowFlags(
  pinnedToDesktop: unknown,
  windowLevel: unknown,
): { pinned: boolean; topmost: boolean } {
  const pinned = pinnedToDesktop === true;
  return { pinned, topmost: pinned || windowLevel === "top" };
}

export function applyPanelLock(root: HTMLElement, pinned: boolean): void {
  root.dataset.panelLocked = pinned ? "on" : "off";
}

// The selection windows have their own token set keyed on data-selection-theme.
export function applySelectionTheme(
  root: HTMLElement,
  setting: unknown,
  systemDark: boolean,
): EffectiveTheme {
  const chosen = setting ?? "system";
  const theme: EffectiveTheme = chosen === "dark" || (chosen === "system" && systemDark) ? "dark" : "light";
  root.dataset.selectionTheme = theme;
  root.dataset.theme = theme;
  return theme;
}
