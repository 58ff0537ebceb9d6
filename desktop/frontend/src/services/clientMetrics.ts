import type { Invoke } from "./commandClient";

// A snapshot of how the interface actually renders on this machine, for the technical report.
// It holds no task content.

export type ClientMetricsReason =
  | "startup"
  | "sample-ready"
  | "font-loading-error"
  | "viewport-change"
  | "manual-export"
  | "state-change"
  | "floating-sync-error";

export type ClientSurface = "main" | "workspace" | "floating";

export interface ClientMetrics {
  sampleTarget: "task-title" | "floating-label" | "root";
  dpr: number | null;
  viewportWidth: number | null;
  viewportHeight: number | null;
  viewportScale: number | null;
  fontFamily: "misans" | "microsoft-yahei" | "system" | "other";
  fontSize: number | null;
  fontWeight: number | null;
  lineHeight: number | null;
  effectiveOpacity: number | null;
  configuredPanelOpacity: number | null;
  listMaskApplied: boolean;
  fontFaceSetStatus: "loaded" | "loading" | "unavailable";
  fontFaceCheck: boolean | null;
  uiState: {
    displayMode: "quick" | "workbench" | null;
    docked: "left" | "right" | "none" | null;
    peekOut: boolean | null;
    dragging: boolean | null;
    expanded: boolean | null;
  };
}

const SAMPLE_TEXT = "待办事项 Larkwell 0123456789";
const MAX_WALK = 16;

function ranged(value: number, min: number, max: number): number | null {
  if (!Number.isFinite(value) || value < min || value > max) return null;
  return Math.round(value * 1000) / 1000;
}

function parsed(text: string | null | undefined): number {
  return text === null || text === undefined || text.trim() === "" ? Number.NaN : Number.parseFloat(text);
}

export function classifyFontFamily(family: string): ClientMetrics["fontFamily"] {
  const first = family.split(",")[0].replace(/["']/g, "").trim().toLowerCase();
  if (first === "misans") return "misans";
  if (first === "microsoft yahei ui" || first === "microsoft yahei") return "microsoft-yahei";
  if (first === "system-ui" || first === "sans-serif" || first === "-apple-system" || first === "segoe ui")
    return "system";
  return "other";
}

function hasMask(style: CSSStyleDeclaration): boolean {
  const mask = style.getPropertyValue("mask-image") || style.getPropertyValue("-webkit-mask-image");
  return mask !== "" && mask !== "none";
}

function sample(doc: Document): { element: Element; target: ClientMetrics["sampleTarget"] } {
  const title = doc.querySelector(".task-card-content h2, .todo-card-title");
  if (title) return { element: title, target: "task-title" };
  const label = doc.querySelector(".ostrel-float-classic strong");
  if (label) return { element: label, target: "floating-label" };
  return { element: doc.documentElement, target: "root" };
}

function fontCheck(
  doc: Document,
  family: string,
  classified: ClientMetrics["fontFamily"],
  size: number,
  weight: number,
): boolean | null {
  if (classified === "other" || !Number.isFinite(size) || !Number.isFinite(weight)) return null;
  try {
    const fonts = (doc as Document & { fonts?: FontFaceSet }).fonts;
    if (!fonts) return null;
    const first = family.split(",")[0].replace(/["']/g, "").trim().toLowerCase();
    const written = first === "system-ui" || first === "sans-serif" ? first : `"${first}"`;
    return fonts.check(`${weight} ${size}px ${written}`, SAMPLE_TEXT);
  } catch {
    return null;
  }
}

export function takeClientMetrics(doc: Document = document): ClientMetrics {
  const view = doc.defaultView ?? window;
  const { element, target } = sample(doc);
  const style = view.getComputedStyle(element);
  const family = style.fontFamily || "";
  const fontFamily = classifyFontFamily(family);
  const size = parsed(style.fontSize);
  const weight = parsed(style.fontWeight);
  const line = style.lineHeight === "normal" ? Number.NaN : parsed(style.lineHeight);

  let product: number | null = 1;
  let masked = false;
  let at: Element | null = element;
  for (let i = 0; at && i < MAX_WALK; i += 1, at = at.parentElement) {
    const s = view.getComputedStyle(at);
    if (hasMask(s)) masked = true;
    const opacity = parsed(s.opacity);
    if (!Number.isFinite(opacity) || opacity < 0 || opacity > 1) {
      product = null;
      break;
    }
    product *= opacity;
  }
  const list = doc.querySelector(".task-list, .overview-column-list, .todo-list");
  const listMaskApplied = masked || (list !== null && hasMask(view.getComputedStyle(list)));

  const fonts = (doc as Document & { fonts?: FontFaceSet }).fonts;
  const fontFaceSetStatus: ClientMetrics["fontFaceSetStatus"] = fonts
    ? fonts.status === "loaded"
      ? "loaded"
      : "loading"
    : "unavailable";

  const modeHolder = doc.querySelector("[data-display-mode]");
  const mode = modeHolder?.getAttribute("data-display-mode");
  const ball = doc.querySelector(".ostrel-floating-ball");
  const panelOpacity = parsed(view.getComputedStyle(doc.documentElement).getPropertyValue("--panel-opacity"));

  return {
    sampleTarget: target,
    dpr: ranged(view.devicePixelRatio, 0.1, 16),
    viewportWidth: ranged(view.innerWidth, 0, 100000),
    viewportHeight: ranged(view.innerHeight, 0, 100000),
    viewportScale: ranged(view.visualViewport?.scale ?? 1, 0.1, 16),
    fontFamily,
    fontSize: ranged(size, 0, 1000),
    fontWeight: ranged(weight, 0, 1000),
    lineHeight: ranged(line, 0, 10000),
    effectiveOpacity: product === null ? null : ranged(product, 0, 1),
    configuredPanelOpacity: ranged(panelOpacity, 0, 1),
    listMaskApplied,
    fontFaceSetStatus,
    fontFaceCheck: fontCheck(doc, family, fontFamily, size, weight),
    uiState: {
      displayMode: mode === "quick" || mode === "workbench" ? mode : null,
      docked: ball
        ? ball.classList.contains("docked-left")
          ? "left"
          : ball.classList.contains("docked-right")
            ? "right"
            : "none"
        : null,
      peekOut: ball ? ball.classList.contains("peek-out") : null,
      dragging: ball ? ball.classList.contains("dragging") : null,
      expanded: ball ? doc.querySelector(".ostrel-float-panel") !== null : null,
    },
  };
}

export function sendClientMetrics(
  invoke: Invoke,
  reason: ClientMetricsReason,
  surface: ClientSurface = "main",
): Promise<unknown> {
  let metrics: ClientMetrics;
  try {
    metrics = takeClientMetrics();
  } catch (error) {
    return Promise.reject(error);
  }
  return invoke("larkwell_diagnostics_record_client", { input: { reason, surface, metrics } });
}

export const STARTUP_REPORT_MS = 2000;
export const SAMPLE_WATCH_MS = 15000;
export const VIEWPORT_QUIET_MS = 5000;

// The automatic reports of one window. Every automatic send swallows its failure: a diagnostic
// that cannot be recorded must not disturb the user.
export function startClientMetricsReporter(invoke: Invoke, surface: ClientSurface = "main"): () => void {
  let stopped = false;
  let started = false;
  let startTimer: ReturnType<typeof setTimeout> | null = null;
  let viewportTimer: ReturnType<typeof setTimeout> | null = null;
  let watchTimer: ReturnType<typeof setTimeout> | null = null;
  let watcher: MutationObserver | null = null;
  const fonts = (document as Document & { fonts?: FontFaceSet }).fonts;

  const send = (reason: ClientMetricsReason) => {
    if (stopped) return;
    sendClientMetrics(invoke, reason, surface).catch(() => undefined);
  };

  const stopWatching = () => {
    watcher?.disconnect();
    watcher = null;
    if (watchTimer !== null) clearTimeout(watchTimer);
    watchTimer = null;
  };

  const first = () => {
    if (stopped || started) return;
    started = true;
    if (startTimer !== null) clearTimeout(startTimer);
    startTimer = null;
    const sampledRoot = sample(document).target === "root";
    send("startup");
    if (sampledRoot && typeof MutationObserver !== "undefined") {
      watcher = new MutationObserver(() => {
        if (stopped) return;
        if (sample(document).target !== "root") {
          stopWatching();
          send("sample-ready");
        }
      });
      watcher.observe(document, { childList: true, subtree: true });
      watchTimer = setTimeout(stopWatching, SAMPLE_WATCH_MS);
    }
  };

  startTimer = setTimeout(first, STARTUP_REPORT_MS);
  if (fonts?.ready) fonts.ready.then(first, first);

  const onFontError = () => send("font-loading-error");
  fonts?.addEventListener?.("loadingerror", onFontError);

  const onResize = () => {
    if (stopped) return;
    if (viewportTimer !== null) clearTimeout(viewportTimer);
    viewportTimer = setTimeout(() => {
      viewportTimer = null;
      send("viewport-change");
    }, VIEWPORT_QUIET_MS);
  };
  window.addEventListener("resize", onResize);
  window.visualViewport?.addEventListener("resize", onResize);

  return () => {
    if (stopped) return;
    stopped = true;
    if (startTimer !== null) clearTimeout(startTimer);
    if (viewportTimer !== null) clearTimeout(viewportTimer);
    startTimer = null;
    viewportTimer = null;
    stopWatching();
    fonts?.removeEventListener?.("loadingerror", onFontError);
    window.removeEventListener("resize", onResize);
    window.visualViewport?.removeEventListener("resize", onResize);
  };
}
