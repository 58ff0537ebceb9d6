import { describe, expect, it } from "vitest";
import { platformOf, windowKindOf } from "./windowKind";

describe("windowKindOf", () => {
  it.each([
    [null, "main"],
    ["", "main"],
    ["floating", "floating"],
    ["floating-preview", "main"],
    ["context-menu", "context-menu"],
    ["selection-toolbar", "selection-toolbar"],
    ["selection-card", "selection-card"],
    ["selection-anything", "selection-card"],
    ["selection-", "selection-card"],
    ["Floating", "main"],
  ])("%s draws %s", (value, kind) => {
    expect(windowKindOf(value)).toBe(kind);
  });
});

describe("platformOf", () => {
  it.each([
    ["MacIntel", "Mozilla/5.0", "macos"],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "other"],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)", "other"],
  ])("%s / %s is %s", (platform, ua, expected) => {
    expect(platformOf(platform, ua)).toBe(expected);
  });
});
