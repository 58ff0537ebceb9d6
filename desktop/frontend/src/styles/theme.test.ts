// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import {
  applyPanelLock,
  applyPanelOpacity,
  applySelectionTheme,
  createThemeWriter,
  effectiveTheme,
  windowFlags,
} from "./theme";

describe("effective theme", () => {
  it.each<[unknown, boolean, string]>([
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
    [undefined, true, "dark"],
  ])("%j with a dark system %s", (setting, dark, expected) => {
    expect(effectiveTheme(setting, dark)).toBe(expected);
  });

  it.each<[unknown, boolean, string]>([
    ["dark", false, "dark"],
    ["system", true, "dark"],
    [undefined, true, "dark"],
    ["light", true, "light"],
    ["odd", true, "light"],
  ])("selection windows: %j with a dark system %s", (setting, dark, expected) => {
    const root = document.createElement("div");
    applySelectionTheme(root, setting, dark);
    expect(root.dataset.selectionTheme).toBe(expected);
    expect(root.dataset.theme).toBe(expected);
  });
});

describe("theme writer", () => {
  it("switches transitions off for 80 ms, restarted by a newer flip", () => {
    vi.useFakeTimers();
    const root = document.createElement("div");
    const writer = createThemeWriter(root);
    writer.apply("dark");
    expect(root.dataset.theme).toBe("dark");
    expect(root.classList.contains("is-theme-switching")).toBe(true);
    vi.advanceTimersByTime(60);
    writer.apply("light");
    vi.advanceTimersByTime(60);
    expect(root.classList.contains("is-theme-switching")).toBe(true);
    vi.advanceTimersByTime(20);
    expect(root.classList.contains("is-theme-switching")).toBe(false);
    expect(root.dataset.theme).toBe("light");
    vi.useRealTimers();
  });
});

describe("panel opacity and lock", () => {
  it.each<[number | null, number | null | undefined, string, string, number]>([
    [null, 100, "1", "off", 100],
    [null, 99, "0.99", "on", 99],
    [75, 100, "0.75", "on", 75],
    [null, undefined, "1", "off", 100],
    [null, 80, "0.8", "on", 80],
  ])("preview %j, stored %j", (preview, stored, variable, translucent, percent) => {
    const root = document.createElement("div");
    expect(applyPanelOpacity(root, preview, stored)).toBe(percent);
    expect(root.style.getPropertyValue("--panel-opacity")).toBe(variable);
    expect(root.dataset.panelTranslucent).toBe(translucent);
  });

  it.each<[unknown, unknown, object]>([
    [true, "normal", { pinned: true, topmost: true }],
    [false, "top", { pinned: false, topmost: true }],
    [undefined, undefined, { pinned: false, topmost: false }],
  ])("flags for pinned %j and level %j", (pinned, level, expected) => {
    expect(windowFlags(pinned, level)).toEqual(expected);
  });

  it("marks the lock", () => {
    const root = document.createElement("div");
    applyPanelLock(root, true);
    expect(root.dataset.panelLocked).toBe("on");
    applyPanelLock(root, false);
    expect(root.dataset.panelLocked).toBe("off");
  });
});
