import { describe, expect, it } from "vitest";
import {
  applyPrimary,
  bank,
  defaultPomodoro,
  dueHeading,
  edgeHideStep,
  focusMinutesToday,
  isDue,
  minutesShown,
  nextFocus,
  parseCustomLength,
  parsePomodoro,
  pause,
  pomodoroHoverLine,
  primaryKind,
  resume,
  ringNeedsRestart,
  ringScheme,
  skip,
  startBreak,
  startFocus,
  stop,
  type PomodoroState,
} from "./pomodoro";

const MIN = 60_000;
const T0 = new Date(2026, 2, 10, 9, 0, 0).getTime();
const NEXT_DAY = new Date(2026, 2, 11, 9, 0, 0).getTime();

function runRound(s: PomodoroState, at: number): { s: PomodoroState; at: number } {
  const started = startFocus(s, 25, at);
  const end = at + 25 * MIN;
  return { s: bank(started, end), at: end };
}

describe("custom focus lengths", () => {
  it.each([
    ["90", 90],
    ["1.5h", 90],
    ["2小时", 120],
    [" 45 min ", 45],
    ["2 H", 120],
    ["1.5hr", 90],
    ["3时", 180],
    ["30分钟", 30],
    ["30分", 30],
    ["12小时", 720],
    ["0.5", 1],
    ["0", null],
    ["721", null],
    ["13小时", null],
    ["abc", null],
    ["", null],
    ["-5", null],
    ["1,5h", null],
    ["90 秒", null],
  ])("%j -> %j", (text, minutes) => {
    expect(parseCustomLength(text)).toBe(minutes);
  });
});

describe("rounds and breaks", () => {
  it("every 4th round of the day is followed by a long break, the others by a short one", () => {
    let s = defaultPomodoro(T0);
    let at = T0;
    const headings: (string | null)[] = [];
    for (let round = 1; round <= 5; round += 1) {
      ({ s, at } = runRound(s, at));
      expect(s.roundsDone).toBe(round);
      headings.push(dueHeading(s, at));
      expect(primaryKind(s, at)).toBe("break-start");
      s = applyPrimary(s, "break-start", at);
      expect(s.roundsDone).toBe(round);
      expect(s.breakKind).toBe(round === 4 ? "long" : "short");
      at = s.endAt!;
      s = bank(s, at);
      expect(primaryKind(s, at)).toBe("start");
      expect(dueHeading(s, at)).toBe("休息完了，接着专注？");
    }
    expect(headings).toEqual([
      "专注时间到了，歇 5 分钟",
      "专注时间到了，歇 5 分钟",
      "专注时间到了，歇 5 分钟",
      "专注时间到了，歇 15 分钟",
      "专注时间到了，歇 5 分钟",
    ]);
    expect(focusMinutesToday(s, at)).toBe(125);
  });

  it("a break started before the round ran out counts the round and its time once", () => {
    const s = startFocus(defaultPomodoro(T0), 25, T0);
    const b = startBreak(s, T0 + 10 * MIN);
    expect(b).toMatchObject({
      phase: "break",
      breakKind: "short",
      roundsDone: 1,
      focusMsToday: 10 * MIN,
      banked: false,
    });
    expect(bank(b, T0 + 11 * MIN)).toBe(b);
  });

  it("a ran-out round is banked once, however often the tick runs", () => {
    const s = startFocus(defaultPomodoro(T0), 25, T0);
    const once = bank(s, T0 + 30 * MIN);
    const twice = bank(once, T0 + 31 * MIN);
    expect(twice).toEqual(once);
    expect(once).toMatchObject({ roundsDone: 1, focusMsToday: 25 * MIN, banked: true, breakKind: "short" });
    expect(startBreak(once, T0 + 31 * MIN).roundsDone).toBe(1);
  });

  it("primary steps follow the table", () => {
    const idle = defaultPomodoro(T0);
    expect(primaryKind(null, T0)).toBe("pick");
    expect(primaryKind(idle, T0)).toBe("pick");
    expect(applyPrimary(idle, "pick", T0)).toBe(idle);
    const running = startFocus(idle, 25, T0);
    expect(primaryKind(running, T0 + MIN)).toBe("pause");
    const paused = pause(running, T0 + 5 * MIN);
    expect(paused).toMatchObject({ endAt: null, pausedLeftMs: 20 * MIN });
    expect(primaryKind(paused, T0 + 60 * MIN)).toBe("resume");
    const resumed = resume(paused, T0 + 60 * MIN);
    expect(resumed).toMatchObject({ endAt: T0 + 80 * MIN, pausedLeftMs: null });
    const inBreak = startBreak(running, T0 + 25 * MIN);
    expect(primaryKind(inBreak, T0 + 26 * MIN)).toBe("break-skip");
    expect(applyPrimary(inBreak, "break-skip", T0 + 26 * MIN)).toMatchObject({
      phase: "focus",
      endAt: T0 + 51 * MIN,
      breakKind: null,
    });
  });

  it("skipping a focus round keeps its time but not the round; stopping resets the rounds", () => {
    let s = runRound(defaultPomodoro(T0), T0).s;
    s = startFocus(s, 30, T0 + 40 * MIN);
    const skipped = skip(s, T0 + 50 * MIN);
    expect(skipped).toMatchObject({ phase: "idle", roundsDone: 1, focusMsToday: 35 * MIN, endAt: null });
    const stopped = stop(startFocus(skipped, 30, T0 + 60 * MIN), T0 + 70 * MIN);
    expect(stopped).toMatchObject({
      phase: "idle",
      roundsDone: 0,
      focusMsToday: 45 * MIN,
      breakKind: null,
      banked: false,
    });
  });

  it("an invalid length starts the default round", () => {
    expect(startFocus(defaultPomodoro(T0), 0, T0).focusMinutes).toBe(25);
    expect(startFocus(defaultPomodoro(T0), 90, T0).focusMinutes).toBe(90);
  });

  it("counters of an earlier day are gone at the next operation", () => {
    const s = { ...runRound(defaultPomodoro(T0), T0).s, phase: "idle" as const, endAt: null, banked: false };
    expect(focusMinutesToday(s, NEXT_DAY)).toBe(0);
    expect(startFocus(s, 25, NEXT_DAY)).toMatchObject({ roundsDone: 0, focusMsToday: 0, day: "2026-03-11" });
  });

  it("the dial shows whole minutes rounded up, 1 in the last minute", () => {
    const s = startFocus(defaultPomodoro(T0), 100, T0);
    expect(minutesShown(s, T0)).toBe(100);
    expect(minutesShown(s, T0 + 99 * MIN + 1)).toBe(1);
    expect(minutesShown(s, T0 + 100 * MIN)).toBe(0);
  });

  it("hover lines follow the state", () => {
    const s = startFocus(defaultPomodoro(T0), 25, T0);
    expect(pomodoroHoverLine(null, T0)).toBeNull();
    expect(pomodoroHoverLine(s, T0)).toBe("专心点！");
    expect(pomodoroHoverLine(pause(s, T0), T0)).toBe("缓口气");
    expect(pomodoroHoverLine(s, T0 + 25 * MIN)).toBe("歇会再说");
    const b = startBreak(s, T0 + 25 * MIN);
    expect(pomodoroHoverLine(b, T0 + 26 * MIN)).toBe("歇就好好歇");
    expect(pomodoroHoverLine(b, T0 + 31 * MIN)).toBe("继续吧");
  });
});

describe("stored state", () => {
  const day = "2026-03-10";
  it.each([
    ["missing", null, { phase: "idle", focusMinutes: 25, day }],
    ["not JSON", "{", { phase: "idle", day }],
    ["not an object", "[1]", { phase: "idle" }],
    ["unknown phase", JSON.stringify({ phase: "rest" }), { phase: "idle" }],
    [
      "idle with a stray end",
      JSON.stringify({ phase: "idle", endAt: T0, day: "2026-03-09", focusMsToday: 60000, focusMinutes: 40 }),
      { phase: "idle", endAt: null, day: "2026-03-09", focusMsToday: 60000, focusMinutes: 40 },
    ],
    [
      "running without times",
      JSON.stringify({ phase: "focus", focusMinutes: 50, roundsDone: 3 }),
      { phase: "idle", focusMinutes: 50, roundsDone: 0 },
    ],
    [
      "a break without a kind",
      JSON.stringify({ phase: "break", endAt: T0 + MIN, day }),
      { phase: "break", breakKind: "short" },
    ],
    [
      "a kind outside a break",
      JSON.stringify({ phase: "focus", breakKind: "long", endAt: T0 + MIN, day }),
      { breakKind: null },
    ],
    [
      "bad numbers",
      JSON.stringify({
        phase: "focus",
        focusMinutes: 2.5,
        endAt: -4,
        pausedLeftMs: 1000,
        roundsDone: -1,
        focusMsToday: "x",
        day,
      }),
      { focusMinutes: 25, endAt: null, pausedLeftMs: 1000, roundsDone: 0, focusMsToday: 0 },
    ],
    [
      "banked only when exactly true",
      JSON.stringify({ phase: "break", breakKind: "long", endAt: T0 + MIN, banked: 1, day }),
      { banked: false, breakKind: "long" },
    ],
  ])("%s", (_name, text, expected) => {
    expect(parsePomodoro(text, T0)).toMatchObject(expected);
  });

  it("a paused round keeps its time across a restart", () => {
    const paused = pause(startFocus(defaultPomodoro(T0), 25, T0), T0 + 5 * MIN);
    const back = parsePomodoro(JSON.stringify(paused), T0 + 600 * MIN);
    expect(back).toEqual(paused);
    expect(minutesShown(back, T0 + 600 * MIN)).toBe(20);
  });

  it("a round that ended while the program was closed is due at start and counted once", () => {
    const running = startFocus(defaultPomodoro(T0), 25, T0);
    const back = parsePomodoro(JSON.stringify(running), T0 + 40 * MIN);
    expect(isDue(back, T0 + 40 * MIN)).toBe(true);
    expect(back).toMatchObject({ banked: true, roundsDone: 1, focusMsToday: 25 * MIN });
    expect(parsePomodoro(JSON.stringify(back), T0 + 41 * MIN)).toEqual(back);
  });

  it("a 4th round that ran out before a restart is still followed by the long break", () => {
    let s = defaultPomodoro(T0);
    let at = T0;
    for (let round = 1; round <= 4; round += 1) {
      ({ s, at } = runRound(s, at));
      if (round < 4) s = nextFocus(bank(startBreak(s, at), (at += 5 * MIN)), at);
    }
    const back = parsePomodoro(JSON.stringify(s), at + MIN);
    expect(dueHeading(back, at + MIN)).toBe("专注时间到了，歇 15 分钟");
    expect(startBreak(back, at + MIN)).toMatchObject({ breakKind: "long", roundsDone: 4 });
  });
});

describe("edge-hide suspension", () => {
  it.each([
    [
      "not before the settings load",
      { loaded: false, active: true, wasActive: null, edgeHide: true, saved: null },
      {},
    ],
    [
      "becoming active saves and switches off",
      { loaded: true, active: true, wasActive: false, edgeHide: true, saved: null },
      { store: "true", switchTo: false },
    ],
    [
      "becoming active with edge-hide off only saves",
      { loaded: true, active: true, wasActive: false, edgeHide: false, saved: null },
      { store: "false" },
    ],
    [
      "a restart during a pomodoro keeps the saved value",
      { loaded: true, active: true, wasActive: null, edgeHide: false, saved: "true" },
      {},
    ],
    [
      "becoming inactive restores",
      { loaded: true, active: false, wasActive: true, edgeHide: false, saved: "true" },
      { store: null, switchTo: true },
    ],
    [
      "becoming inactive after the user turned it on",
      { loaded: true, active: false, wasActive: true, edgeHide: true, saved: "true" },
      { store: null },
    ],
    [
      "becoming inactive when it was off",
      { loaded: true, active: false, wasActive: true, edgeHide: false, saved: "false" },
      { store: null },
    ],
    [
      "start without a pomodoro restores a left-over value",
      { loaded: true, active: false, wasActive: null, edgeHide: false, saved: "true" },
      { store: null, switchTo: true },
    ],
    [
      "start without a pomodoro drops a left-over false",
      { loaded: true, active: false, wasActive: null, edgeHide: true, saved: "false" },
      { store: null },
    ],
    [
      "nothing to do while it stays active",
      { loaded: true, active: true, wasActive: true, edgeHide: false, saved: "true" },
      {},
    ],
  ])("%s", (_name, input, expected) => {
    expect(edgeHideStep(input)).toEqual(expected);
  });
});

describe("the dial's ring", () => {
  it("uses the fixed colours without a ball palette and the palette's otherwise", () => {
    expect(ringScheme(null).gradients.long).toEqual({
      id: "ostrel-ring-long",
      from: "#8b5fe8",
      to: "#f6ecff",
    });
    const s = ringScheme({ ink: "#252525", accent: "#E8A15C" });
    expect(s.trail).toBe("#25252524");
    expect(s.gradients.focus).toEqual({ id: "ostrel-ring-focus-e8a15c", from: "#e8a15ca6", to: "#e8a15c" });
    expect(s.gradients.short).toEqual({ id: "ostrel-ring-short-e8a15c", from: "#2525258c", to: "#252525" });
    expect(s.flat.long).toBe("#25252573");
  });

  const base = {
    tone: "focus" as const,
    paused: false,
    durationS: 1500,
    schemeKey: "",
    remainingS: 1000,
    at: 0,
  };
  it.each([
    ["first draw", null, base, true],
    ["in step", base, { ...base, remainingS: 999, at: 1000 }, false],
    ["drifted", base, { ...base, remainingS: 990, at: 1000 }, true],
    ["long since the last sync", base, { ...base, remainingS: 997, at: 3000 }, true],
    ["paused", base, { ...base, paused: true, at: 500, remainingS: 999.5 }, true],
    ["tone", base, { ...base, tone: "short" as const }, true],
  ])("%s", (_name, last, next, restart) => {
    expect(ringNeedsRestart(last, next)).toBe(restart);
  });
});
