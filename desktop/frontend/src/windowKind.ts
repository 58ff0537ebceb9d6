// What a window draws, chosen once from the `window` parameter of its address.

export type WindowKind = "main" | "floating" | "context-menu" | "selection-toolbar" | "selection-card";

// The `selection-` prefix is tested first, so it wins over every other value.
export function windowKindOf(value: string | null): WindowKind {
  if (value?.startsWith("selection-"))
    return value === "selection-toolbar" ? "selection-toolbar" : "selection-card";
  if (value === "floating") return "floating";
  if (value === "context-menu") return "context-menu";
  return "main";
}

export function platformOf(platform: string, userAgent: string): "macos" | "other" {
  return /Macintosh|Mac OS X|MacIntel/.test(`${platform} ${userAgent}`) ? "macos" : "other";
}
