import { dayText } from "./dates";

// The pomodoro of the floating ball: a state that lives in localStorage and pure operations on
// it. The floating window runs the tick and the views; the menu window only reads the state.

export const POMODORO_KEY = "larkwell-pomodoro-v1";
export const EDGE_HIDE_KEY = "larkwell-pomodoro-edgehide-v1";

export type PomodoroPhase = "idle" | "focus" | "break";
export type BreakKind = "short" | "long";

export interface PomodoroState {
  phase: PomodoroPhase;
  breakKind: BreakKind | null;
  focusMinutes: number;
  endAt: number | null;
  pausedLeftMs: number | null;
  roundsDone: number;
  focusMsToday: number;
  day: string;
  banked: boolean;
}

const MINUTE = 60_000;
export const DEFAULT_FOCUS_MINUTES = 25;
export const SHORT_BREAK_MINUTES = 5;
export const LONG_BREAK_MINUTES = 15;
export const QUICK_LENGTHS: readonly number[] = [5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60];
export const CUSTOM_LENGTH_HINT = "填 1 分钟到 12 小时，如 90、2小时";

export function defaultPomodoro(now: number): PomodoroState {
  return {
    phase: "idle",
    breakKind: null,
    focusMinutes: DEFAULT_FOCUS_MINUTES,
    endAt: null,
    pausedLeftMs: null,
    roundsDone: 0,
    focusMsToday: 0,
    day: dayText(now),
    banked: false,
  };
}

const validMinutes = (m: unknown): m is number =>
  typeof m === "number" && Number.isInteger(m) && m >= 1 && m <= 720;

export function dayRoll(s: PomodoroState, now: number): PomodoroState {
  const today = dayText(now);
  return s.day === today ? s : { ...s, day: today, focusMsToday: 0, roundsDone: 0 };
}

export const isPaused = (s: PomodoroState) => s.pausedLeftMs !== null;

export function remainingMs(s: PomodoroState, now: number): number {
  if (s.pausedLeftMs !== null) return Math.max(0, s.pausedLeftMs);
  if (s.endAt === null) return 0;
  return Math.max(0, s.endAt - now);
}

export function totalMs(s: PomodoroState): number {
  if (s.phase === "break")
    return (s.breakKind === "long" ? LONG_BREAK_MINUTES : SHORT_BREAK_MINUTES) * MINUTE;
  return s.focusMinutes * MINUTE;
}

export function elapsedMs(s: PomodoroState, now: number): number {
  const total = totalMs(s);
  return Math.min(total, Math.max(0, total - remainingMs(s, now)));
}

export function isDue(s: PomodoroState, now: number): boolean {
  return s.phase !== "idle" && s.endAt !== null && s.pausedLeftMs === null && now >= s.endAt;
}

// What comes after a phase that ran out: a break after focus, focus after a break.
export function nextAfterDue(s: PomodoroState, now: number): "break" | "focus" | null {
  if (!isDue(s, now)) return null;
  return s.phase === "focus" ? "break" : "focus";
}

export function minutesShown(s: PomodoroState, now: number): number {
  const left = remainingMs(s, now);
  return left <= 0 ? 0 : Math.max(1, Math.ceil(left / MINUTE));
}

export function focusMinutesToday(s: PomodoroState, now: number): number {
  return Math.floor(dayRoll(s, now).focusMsToday / MINUTE);
}

// Every 4th focus round of the day is followed by a long break.
export function breakKindAfter(roundsBefore: number): BreakKind {
  return (roundsBefore + 1) % 4 === 0 ? "long" : "short";
}

// The break that follows the current focus round; a banked round has already been counted.
function comingBreak(s: PomodoroState): BreakKind {
  if (!s.banked) return breakKindAfter(s.roundsDone);
  return s.breakKind ?? breakKindAfter(Math.max(0, s.roundsDone - 1));
}

export function startFocus(s: PomodoroState, minutes: number, now: number): PomodoroState {
  const r = dayRoll(s, now);
  const m = validMinutes(minutes) ? minutes : DEFAULT_FOCUS_MINUTES;
  return {
    ...r,
    phase: "focus",
    breakKind: null,
    focusMinutes: m,
    endAt: now + m * MINUTE,
    pausedLeftMs: null,
    banked: false,
  };
}

export function pause(s: PomodoroState, now: number): PomodoroState {
  if (s.pausedLeftMs !== null || s.endAt === null) return s;
  return { ...s, pausedLeftMs: remainingMs(s, now), endAt: null };
}

export function resume(s: PomodoroState, now: number): PomodoroState {
  if (s.pausedLeftMs === null) return s;
  return { ...s, endAt: now + s.pausedLeftMs, pausedLeftMs: null };
}

export function startBreak(s: PomodoroState, now: number): PomodoroState {
  const r = dayRoll(s, now);
  const counts = r.phase === "focus" && !r.banked;
  const kind = comingBreak(r);
  return {
    ...r,
    phase: "break",
    breakKind: kind,
    endAt: now + (kind === "long" ? LONG_BREAK_MINUTES : SHORT_BREAK_MINUTES) * MINUTE,
    pausedLeftMs: null,
    banked: false,
    roundsDone: counts ? r.roundsDone + 1 : r.roundsDone,
    focusMsToday: counts ? r.focusMsToday + elapsedMs(r, now) : r.focusMsToday,
  };
}

export function nextFocus(s: PomodoroState, now: number): PomodoroState {
  return startFocus({ ...dayRoll(s, now), breakKind: null }, s.focusMinutes, now);
}

function idleAfter(r: PomodoroState, now: number, roundsDone: number): PomodoroState {
  const add = r.phase === "focus" && !r.banked ? elapsedMs(r, now) : 0;
  return {
    ...r,
    phase: "idle",
    breakKind: null,
    endAt: null,
    pausedLeftMs: null,
    banked: false,
    roundsDone,
    focusMsToday: r.focusMsToday + add,
  };
}

export function skip(s: PomodoroState, now: number): PomodoroState {
  const r = dayRoll(s, now);
  if (r.phase === "break") return nextFocus(r, now);
  if (r.phase === "focus") return idleAfter(r, now, r.roundsDone);
  return r;
}

// Stopping keeps today's focus time and resets the round count.
export function stop(s: PomodoroState, now: number): PomodoroState {
  const r = dayRoll(s, now);
  return idleAfter(r, now, 0);
}

// The tick: a phase that ran out is counted once, and then waits for the user.
export function bank(s: PomodoroState, now: number): PomodoroState {
  const r = dayRoll(s, now);
  if (!isDue(r, now) || r.banked) return r;
  if (r.phase === "focus") {
    return {
      ...r,
      banked: true,
      roundsDone: r.roundsDone + 1,
      focusMsToday: r.focusMsToday + elapsedMs(r, now),
      breakKind: breakKindAfter(r.roundsDone),
    };
  }
  return { ...r, banked: true };
}

// ---- storage ----

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function parsePomodoro(text: string | null | undefined, now: number): PomodoroState {
  const fallback = defaultPomodoro(now);
  if (text === null || text === undefined) return fallback;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return fallback;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return fallback;
  const v = value as Record<string, unknown>;
  const phase = v.phase;
  if (phase !== "idle" && phase !== "focus" && phase !== "break") return fallback;
  const focusMinutes = validMinutes(v.focusMinutes) ? v.focusMinutes : DEFAULT_FOCUS_MINUTES;
  const endAt = finite(v.endAt) && v.endAt > 0 ? v.endAt : null;
  const pausedLeftMs = finite(v.pausedLeftMs) && v.pausedLeftMs >= 0 ? v.pausedLeftMs : null;
  const roundsDone = finite(v.roundsDone) && v.roundsDone >= 0 ? v.roundsDone : 0;
  const focusMsToday = finite(v.focusMsToday) && v.focusMsToday >= 0 ? v.focusMsToday : 0;
  // A banked focus round keeps the kind of its coming break, so that a restart cannot turn the
  // long break after a 4th round into a short one.
  const kind: BreakKind | null = v.breakKind === "long" || v.breakKind === "short" ? v.breakKind : null;
  const breakKind =
    phase === "break" ? (kind ?? "short") : phase === "focus" && v.banked === true ? kind : null;
  const day = typeof v.day === "string" ? v.day : fallback.day;
  const state: PomodoroState = {
    phase,
    breakKind,
    focusMinutes,
    endAt,
    pausedLeftMs,
    roundsDone,
    focusMsToday,
    day,
    banked: v.banked === true,
  };
  const timed = endAt !== null || pausedLeftMs !== null;
  if ((phase === "idle") === timed) return { ...fallback, day, focusMsToday, focusMinutes };
  return phase === "idle" ? state : bank(state, now);
}

export function readPomodoro(storage: Storage | null, now: number): PomodoroState | null {
  let text: string | null = null;
  try {
    text = storage?.getItem(POMODORO_KEY) ?? null;
  } catch {
    text = null;
  }
  return text === null ? null : parsePomodoro(text, now);
}

export function writePomodoro(storage: Storage | null, state: PomodoroState): void {
  try {
    storage?.setItem(POMODORO_KEY, JSON.stringify(state));
  } catch {
    // The state lives on in the window; the menu then reads an older one.
  }
}

// ---- steps ----

export type PrimaryKind = "break-start" | "start" | "pick" | "break-skip" | "pause" | "resume";

// What the mascot says after a step.
export const STEP_LINES: Readonly<Record<PrimaryKind | "stop" | "focus-due" | "break-due", string>> = {
  start: "",
  pick: "",
  pause: "缓口气",
  resume: "来吧继续！",
  "break-start": "歇会再说",
  "break-skip": "来吧继续！",
  "focus-due": "歇会再说",
  "break-due": "继续吧",
  stop: "到这吧先",
};

export function primaryKind(s: PomodoroState | null, now: number): PrimaryKind {
  if (!s || s.phase === "idle") return "pick";
  const next = nextAfterDue(s, now);
  if (next === "break") return "break-start";
  if (next === "focus") return "start";
  if (s.phase === "break") return "break-skip";
  return isPaused(s) ? "resume" : "pause";
}

export function applyPrimary(s: PomodoroState, kind: PrimaryKind, now: number): PomodoroState {
  switch (kind) {
    case "break-start":
      return startBreak(s, now);
    case "start":
    case "break-skip":
      return nextFocus(s, now);
    case "pause":
      return pause(s, now);
    case "resume":
      return resume(s, now);
    default:
      return s;
  }
}

// The hover line of the ball while a pomodoro is active, in place of the task summary.
export function pomodoroHoverLine(s: PomodoroState | null, now: number): string | null {
  if (!s || s.phase === "idle") return null;
  const next = nextAfterDue(s, now);
  if (next === "break") return "歇会再说";
  if (next === "focus") return "继续吧";
  if (isPaused(s)) return "缓口气";
  return s.phase === "break" ? "歇就好好歇" : "专心点！";
}

// A typed focus length: a number with an optional unit, hours or minutes; 1 to 720 minutes.
const LENGTH = /^(\d+(?:\.\d+)?)\s*(h|hr|小时|时|m|min|分钟|分)?$/i;

export function parseCustomLength(text: string): number | null {
  const m = LENGTH.exec(text.trim());
  if (!m) return null;
  const unit = (m[2] ?? "").toLowerCase();
  const hours = unit === "h" || unit === "hr" || unit === "小时" || unit === "时";
  const minutes = Math.round(Number(m[1]) * (hours ? 60 : 1));
  return minutes >= 1 && minutes <= 720 ? minutes : null;
}

// The due card's heading: a break of b minutes after focus, or the end of a break.
export function dueHeading(s: PomodoroState, now: number): string | null {
  const next = nextAfterDue(s, now);
  if (next === "break") {
    const kind = comingBreak(s);
    return `专注时间到了，歇 ${kind === "long" ? LONG_BREAK_MINUTES : SHORT_BREAK_MINUTES} 分钟`;
  }
  return next === "focus" ? "休息完了，接着专注？" : null;
}

// ---- edge-hide suspension ----

export interface EdgeHideInput {
  // The settings have loaded at least once; before that nothing is saved or switched.
  loaded: boolean;
  active: boolean;
  wasActive: boolean | null; // null at window start
  edgeHide: boolean;
  saved: string | null;
}

export interface EdgeHideDecision {
  // A value to store, or null to remove the stored one; undefined leaves it.
  store?: string | null;
  switchTo?: boolean;
}

// While a pomodoro is active a ball must not dock: the user's edge-hide setting is switched off
// and restored afterwards. A value saved earlier is never overwritten (a restart during a pomodoro
// would otherwise save the suspended "false"), and one left over without an active pomodoro is
// restored and removed at start.
export function edgeHideStep(input: EdgeHideInput): EdgeHideDecision {
  if (!input.loaded) return {};
  const { active, wasActive, edgeHide, saved } = input;
  if (active && wasActive !== true) {
    const decision: EdgeHideDecision = saved === null ? { store: edgeHide ? "true" : "false" } : {};
    if (edgeHide) decision.switchTo = false;
    return decision;
  }
  if (!active && wasActive !== false) {
    if (saved === null) return {};
    return saved === "true" && !edgeHide ? { store: null, switchTo: true } : { store: null };
  }
  return {};
}

// ---- the dial's ring ----

export type RingTone = "focus" | "short" | "long";

export interface RingScheme {
  trail: string;
  gradients: Readonly<Record<RingTone, { id: string; from: string; to: string }>>;
  flat: Readonly<Record<RingTone, string>>;
}

export function ringTone(s: PomodoroState): RingTone {
  if (s.phase !== "break") return "focus";
  return s.breakKind === "long" ? "long" : "short";
}

const hex6 = (colour: string) => {
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  if (!m) return null;
  const d = m[1].length === 3 ? [...m[1]].map((c) => c + c).join("") : m[1];
  return d.toLowerCase();
};

export function ringScheme(palette: { ink: string; accent: string } | null): RingScheme {
  const ink = palette ? hex6(palette.ink) : null;
  const accent = palette ? hex6(palette.accent) : null;
  if (!ink || !accent) {
    return {
      trail: "rgba(255,255,255,.18)",
      gradients: {
        focus: { id: "ostrel-ring-focus", from: "#8fb4ff", to: "#ffffff" },
        short: { id: "ostrel-ring-short", from: "#3fbe86", to: "#e8fff4" },
        long: { id: "ostrel-ring-long", from: "#8b5fe8", to: "#f6ecff" },
      },
      flat: { focus: "#ffffff", short: "#7ce0b0", long: "#c9a6ff" },
    };
  }
  const I = `#${ink}`;
  const A = `#${accent}`;
  return {
    trail: `${I}24`,
    gradients: {
      focus: { id: `ostrel-ring-focus-${accent}`, from: `${A}a6`, to: A },
      short: { id: `ostrel-ring-short-${accent}`, from: `${I}8c`, to: I },
      long: { id: `ostrel-ring-long-${accent}`, from: `${I}8c`, to: I },
    },
    flat: { focus: `${I}73`, short: `${I}73`, long: `${I}73` },
  };
}

export interface RingSync {
  tone: RingTone;
  paused: boolean;
  durationS: number;
  schemeKey: string;
  remainingS: number;
  at: number;
}

// The ring runs on its own between synchronisations; it is restarted when what it draws changed
// or when it has drifted from the state.
export function ringNeedsRestart(last: RingSync | null, next: RingSync): boolean {
  if (!last) return true;
  if (
    last.tone !== next.tone ||
    last.paused !== next.paused ||
    last.durationS !== next.durationS ||
    last.schemeKey !== next.schemeKey
  )
    return true;
  if (next.at - last.at > 2_500) return true;
  const expected = last.paused ? last.remainingS : Math.max(0, last.remainingS - (next.at - last.at) / 1000);
  return Math.abs(expected - next.remainingS) > 1.5;
}
