import { readJson, safeStorage, writeJson } from "./storage";

// The main window's two display modes, the layout size remembered for each, the interface scale
// and the widths at which the window changes its look. Sizes are logical pixels; a layout size is
// the size the content would have at 100 %.

export type DisplayMode = "quick" | "workbench";
export type LayoutBand = "narrow" | "icons" | "full";

export interface Size {
  width: number;
  height: number;
}
export type DisplayProfiles = Record<DisplayMode, Size>;

export const DISPLAY_MODE_KEY = "larkwell.display-mode";
export const DISPLAY_PROFILES_KEY = "larkwell.display-profiles.v4";
export const INTERFACE_SCALE_KEY = "larkwell.interface-scale.v1";

export const SCALE_PERCENTS: readonly number[] = [50, 60, 70, 80, 90, 100];

export const DEFAULT_PROFILES: DisplayProfiles = {
  quick: { width: 400, height: 660 },
  workbench: { width: 1180, height: 820 },
};

// The content's inner width at which the window changes mode by itself.
export const TO_WORKBENCH_WIDTH = 920;
export const TO_QUICK_WIDTH = 720;

export function readDisplayMode(storage: Storage | null = safeStorage()): DisplayMode {
  try {
    return storage?.getItem(DISPLAY_MODE_KEY) === "workbench" ? "workbench" : "quick";
  } catch {
    return "quick";
  }
}

export function writeDisplayMode(mode: DisplayMode, storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(DISPLAY_MODE_KEY, mode);
  } catch {
    // The mode lives on for this window.
  }
}

function dimension(value: unknown, fallback: number, min: number, max = Infinity): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

export function normaliseProfile(mode: DisplayMode, value: unknown): Size {
  const fallback = DEFAULT_PROFILES[mode];
  const record = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  if (mode === "quick") {
    return {
      width: dimension(record.width, fallback.width, 400, 919),
      height: dimension(record.height, fallback.height, 480),
    };
  }
  return {
    width: dimension(record.width, fallback.width, 1120),
    height: dimension(record.height, fallback.height, 560),
  };
}

export function normaliseProfiles(value: unknown): DisplayProfiles {
  const record = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  return {
    quick: normaliseProfile("quick", record.quick),
    workbench: normaliseProfile("workbench", record.workbench),
  };
}

export function readProfiles(storage: Storage | null = safeStorage()): DisplayProfiles {
  return normaliseProfiles(readJson(storage, DISPLAY_PROFILES_KEY));
}

export function writeProfiles(
  profiles: DisplayProfiles,
  storage: Storage | null = safeStorage(),
): DisplayProfiles {
  const normal = normaliseProfiles(profiles);
  writeJson(storage, DISPLAY_PROFILES_KEY, normal);
  return normal;
}

// Which mode a size is kept for: a quick profile is narrower than the workbench's threshold.
export function profileModeOf(width: number): DisplayMode {
  return Number.isFinite(width) && width < TO_WORKBENCH_WIDTH ? "quick" : "workbench";
}

export function layoutBand(width: number): LayoutBand {
  if (!Number.isFinite(width) || width < 920) return "narrow";
  return width >= 1380 ? "full" : "icons";
}

// The mode the window's width asks for, or null when it stays.
export function autoSwitchTarget(mode: DisplayMode, innerWidth: number): DisplayMode | null {
  if (mode === "quick" && innerWidth >= TO_WORKBENCH_WIDTH) return "workbench";
  if (mode === "workbench" && innerWidth <= TO_QUICK_WIDTH) return "quick";
  return null;
}

export function isScalePercent(value: unknown): value is number {
  return typeof value === "number" && SCALE_PERCENTS.includes(value);
}

// The stored percent, or null when none of the six is stored.
export function readStoredPercent(storage: Storage | null = safeStorage()): number | null {
  try {
    const text = storage?.getItem(INTERFACE_SCALE_KEY);
    if (typeof text !== "string" || !/^\d+$/.test(text.trim())) return null;
    const value = Number(text.trim());
    return isScalePercent(value) ? value : null;
  } catch {
    return null;
  }
}

export function writeStoredPercent(percent: number, storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(INTERFACE_SCALE_KEY, String(percent));
  } catch {
    // The percent lives on for this window.
  }
}

// The percent a window starts at when the user chose none: as large as fits the work area, the
// quick panel taking at most half of its width.
export function startPercent(mode: DisplayMode, layout: Size, workArea: Size | null): number {
  if (!workArea || !(workArea.width > 0) || !(workArea.height > 0)) return 100;
  const share = mode === "quick" ? 0.5 : 0.96;
  const fit = Math.min(1, (workArea.width * share) / layout.width, (workArea.height * 0.96) / layout.height);
  const tens = Math.floor(fit * 10 + 0.0001) * 10;
  return Math.min(100, Math.max(50, tens));
}

// The smallest window a mode allows once it is applied at a percent, never above the applied size.
export function minimumSizeFor(mode: DisplayMode, percent: number, applied: Size): Size {
  const width = Math.round(((mode === "quick" ? 400 : 1120) * percent) / 100);
  const height = Math.round((480 * percent) / 100);
  return { width: Math.min(width, applied.width), height: Math.min(height, applied.height) };
}

// A target size cut to 96 % of the work area in each direction.
export function fitToWorkArea(size: Size, workArea: Size | null): Size {
  if (!workArea || !(workArea.width > 0) || !(workArea.height > 0)) return size;
  return {
    width: Math.min(size.width, Math.floor(workArea.width * 0.96)),
    height: Math.min(size.height, Math.floor(workArea.height * 0.96)),
  };
}

export function scaled(size: Size, percent: number): Size {
  return {
    width: Math.round((size.width * percent) / 100),
    height: Math.round((size.height * percent) / 100),
  };
}
