import type { PanelPaletteId, SketchPaletteId } from "../services/records";

export interface SchemeColours {
  accent: string;
  hover: string;
  soft: string;
  contrast: string;
}

export interface PanelPalette {
  id: PanelPaletteId;
  label: string;
  swatch: string;
  panel?: { light: string; dark: string };
  theme?: { light: SchemeColours; dark: SchemeColours };
  ball?: { start: string; end: string; body: string; ink: string; label?: string };
}

// Table order is the order of the choosers.
export const panelPalettes: readonly PanelPalette[] = [
  { id: "default", label: "默认", swatch: "#e4e4e4" },
  {
    id: "blue",
    label: "雾蓝",
    swatch: "#c0d3e8",
    panel: { light: "#eaf1fa", dark: "#252d38" },
    theme: {
      light: { accent: "#426b9b", hover: "#385c85", soft: "#eef3f9", contrast: "#ffffff" },
      dark: { accent: "#a6bfdf", hover: "#b8cce6", soft: "#283544", contrast: "#1f242a" },
    },
    ball: { start: "#e4edf7", end: "#c6d7eb", body: "#dce6f2", ink: "#30343b" },
  },
  {
    id: "apricot",
    label: "暖杏",
    swatch: "#e6c9a9",
    panel: { light: "#f7eee3", dark: "#352e27" },
    theme: {
      light: { accent: "#906039", hover: "#7b512f", soft: "#f7efe7", contrast: "#ffffff" },
      dark: { accent: "#d7ac85", hover: "#e2bc99", soft: "#3b3028", contrast: "#1f242a" },
    },
    ball: { start: "#f5f2eb", end: "#dedbd4", body: "#efede6", ink: "#252525", label: "米白" },
  },
  {
    id: "pink",
    label: "淡粉",
    swatch: "#e3becf",
    panel: { light: "#f8eaf0", dark: "#352a30" },
    theme: {
      light: { accent: "#a05275", hover: "#894663", soft: "#f8edf2", contrast: "#ffffff" },
      dark: { accent: "#d5a4b9", hover: "#e1b7c8", soft: "#3c2d35", contrast: "#1f242a" },
    },
    ball: { start: "#f5e6ec", end: "#e5cbd6", body: "#eedce3", ink: "#393039" },
  },
  {
    id: "sage",
    label: "鼠尾草绿",
    swatch: "#bfd2bf",
    panel: { light: "#eaf1e9", dark: "#29312b" },
    theme: {
      light: { accent: "#4f725d", hover: "#425f4e", soft: "#edf3ed", contrast: "#ffffff" },
      dark: { accent: "#a5c1ab", hover: "#b9cfbe", soft: "#2c3830", contrast: "#1f242a" },
    },
    ball: { start: "#e9efe4", end: "#ccd8c8", body: "#dbe4d7", ink: "#303a32" },
  },
];

export interface SketchPalette {
  id: SketchPaletteId;
  label: string;
  color: string;
  ink: string;
}

export const sketchPalettes: readonly SketchPalette[] = [
  { id: "black", label: "黑", color: "#242424", ink: "#ffffff" },
  { id: "white", label: "白", color: "#ffffff", ink: "#242424" },
  { id: "blue", label: "奎芭蓝", color: "#5578e4", ink: "#ffffff" },
  { id: "orange", label: "橙", color: "#c17b31", ink: "#ffffff" },
  { id: "green", label: "绿", color: "#368e6b", ink: "#ffffff" },
];

export function resolvePanelPalette(id: unknown): PanelPalette {
  return panelPalettes.find((row) => row.id === id) ?? panelPalettes[0];
}

export function resolveSketchPalette(id: unknown): SketchPalette {
  return sketchPalettes.find((row) => row.id === id) ?? sketchPalettes[2];
}

const SCHEMES = ["light", "dark"] as const;
const ROLES = ["accent", "hover", "soft", "contrast"] as const;

// Always all ten properties: a palette without colours removes what the previous one left behind.
export function applyPanelPalette(element: HTMLElement, id: unknown): PanelPalette {
  const row = resolvePanelPalette(id);
  element.dataset.panelPalette = row.id;
  for (const scheme of SCHEMES) {
    if (row.panel) element.style.setProperty(`--frame-bg-${scheme}`, row.panel[scheme]);
    else element.style.removeProperty(`--frame-bg-${scheme}`);
    for (const role of ROLES) {
      const name = `--theme-${role}-${scheme}`;
      if (row.theme) element.style.setProperty(name, row.theme[scheme][role]);
      else element.style.removeProperty(name);
    }
  }
  return row;
}

export function classicBallStyle(id: unknown): Record<string, string> {
  const row = resolvePanelPalette(id);
  if (!row.ball) return {};
  return {
    "--classic-ball-start": row.ball.start,
    "--classic-ball-end": row.ball.end,
    "--ball-ink": row.ball.ink,
  };
}

export interface PaletteChoice {
  id: string;
  label: string;
  title?: string;
  color: string;
  ink: string;
}

export const DEFAULT_BALL_BODY = "#5578e4";
export const DEFAULT_BALL_INK = "#fff";

// The rows of a chooser: the panel chooser paints swatches, the ball chooser the ball's colours.
export function panelPaletteChoices(floating = false): PaletteChoice[] {
  return panelPalettes.map((row) => ({
    id: row.id,
    label: floating && row.ball?.label ? row.ball.label : row.label,
    ...(row.id === "default" ? { title: "默认（恢复原色）" } : {}),
    color: floating ? (row.ball?.body ?? DEFAULT_BALL_BODY) : row.swatch,
    ink: floating ? (row.ball?.ink ?? DEFAULT_BALL_INK) : "#242424",
  }));
}

export function sketchPaletteChoices(): PaletteChoice[] {
  return sketchPalettes.map((row) => ({ id: row.id, label: row.label, color: row.color, ink: row.ink }));
}
