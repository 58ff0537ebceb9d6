// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { localMs, localStamp, makeTask } from "../tasks/taskFixtures";
import {
  decideFace,
  FACE_BLOCKS_KEY,
  fallbackFace,
  recordFaceBlock,
  startFace,
  underPressure,
  type FaceContext,
  type FaceLayer,
  type FaceRequests,
} from "./faces";

const day: FaceContext = {
  speaking: false,
  alarm: false,
  error: false,
  lateNight: false,
  pressure: false,
  docked: false,
  menuOpen: false,
};
const night: FaceContext = { ...day, lateNight: true };

describe("decideFace", () => {
  it.each<[string, FaceRequests, FaceContext, string, string | null]>([
    ["a request on its own", { scene: "17" }, day, "17", null],
    ["the highest layer that asks", { hover: "02", scene: "10", drop: "25" }, day, "25", null],
    [
      "reminders due turn a smile into 20",
      { scene: "17" },
      { ...day, alarm: true },
      "20",
      "到点提醒必须是 20 回神",
    ],
    [
      "an error turns a celebration into 04",
      { scene: "22" },
      { ...day, error: true },
      "04",
      "报错时不许用笑脸",
    ],
    [
      "no sleepy face while speaking",
      { proactive: "09" },
      { ...night, speaking: true },
      "04",
      "屏上有话时不许用睡脸",
    ],
    ["sleepy faces only at night", { scene: "27" }, day, "04", "01/06/27 这类睡脸只在深夜 23:00–05:00"],
    ["a sleepy face late at night", { scene: "27" }, night, "27", null],
    ["a one-off pulse asked for directly", { scene: "12" }, day, "12", null],
    // Docked by day, the dock's own 01 is the night-only face; no fallback passes the dock rule,
    // so the base 01 is shown and the night rule is what is logged.
    [
      "a docked ball at 14:00",
      { dock: "01", scene: "10" },
      { ...day, docked: true },
      "01",
      "01/06/27 这类睡脸只在深夜 23:00–05:00",
    ],
    ["a docked ball at night", { dock: "01", scene: "10" }, { ...night, docked: true }, "01", null],
  ])("%s", (_, requests, ctx, face, rule) => {
    const decision = decideFace(requests, ctx, { layer: "idle", idleCounter: 0 });
    expect(decision.face).toBe(face);
    expect(decision.blocked?.blockedBy ?? null).toBe(rule);
    if (decision.blocked) expect(decision.blocked.used).toBe(face);
  });

  function cycle(ctx: FaceContext, returns: number): string[] {
    let previous: { layer: FaceLayer; idleCounter: number } = { layer: "idle", idleCounter: 0 };
    const faces: string[] = [];
    for (let i = 0; i < returns; i++) {
      const idle = decideFace({}, ctx, previous);
      faces.push(idle.face);
      // Something else is shown for a while, then the mascot returns to idle.
      const away = decideFace({ hover: "02" }, ctx, { layer: idle.layer, idleCounter: idle.idleCounter });
      previous = { layer: away.layer, idleCounter: away.idleCounter };
    }
    return faces;
  }

  it("shows the next face of the idle pool on each return to idle", () => {
    expect(cycle(day, 5)).toEqual(["03", "05", "04", "21", "03"]);
    expect(cycle(night, 4)).toEqual(["01", "06", "09", "27"]);
    expect(cycle({ ...day, pressure: true }, 3)).toEqual(["03", "04", "03"]);
  });

  it("keeps the idle face while nothing else was shown, and after the dock", () => {
    const first = decideFace({}, day, { layer: "idle", idleCounter: 1 });
    expect([
      first.face,
      decideFace({}, day, { layer: first.layer, idleCounter: first.idleCounter }).face,
    ]).toEqual(["05", "05"]);
    expect(decideFace({}, day, { layer: "dock", idleCounter: 1 }).face).toBe("05");
  });

  it("falls back from a blocked idle face", () => {
    const d = decideFace({}, { ...night, speaking: true }, { layer: "idle", idleCounter: 0 });
    expect([d.face, d.blocked?.id, d.blocked?.blockedBy]).toEqual(["04", "01", "屏上有话时不许用睡脸"]);
  });

  it.each<[FaceLayer, FaceContext, string]>([
    ["dock", night, "01"],
    ["alarm", day, "20"],
    ["idle", day, "03"],
    ["hover", { ...day, speaking: true }, "04"],
    ["scene", day, "04"],
    ["scene", { ...day, alarm: true }, "20"],
    ["dock", { ...day, docked: true }, "01"],
  ])("the fallback for %s is %s", (layer, ctx, face) => {
    expect(fallbackFace(layer, ctx)).toBe(face);
  });

  it("starts with the idle pool's first face for the hour", () => {
    expect([startFace(14), startFace(23), startFace(4), startFace(5)]).toEqual(["03", "01", "01", "03"]);
  });
});

describe("pressure", () => {
  const now = localMs(2025, 6, 10, 14);
  it.each([
    ["nothing pressing", [makeTask({ dueAt: localStamp(2025, 6, 10, 9) })], 0, false],
    ["reminders due", [], 1, true],
    ["an urgent open task", [makeTask({ urgentAt: localStamp(2025, 6, 9) })], 0, true],
    ["a task a day overdue", [makeTask({ dueAt: localStamp(2025, 6, 9, 23, 59) })], 0, true],
    [
      "an overdue task that is done",
      [makeTask({ dueAt: localStamp(2025, 6, 1), status: "completed" })],
      0,
      false,
    ],
    [
      "an urgent archived task",
      [makeTask({ urgentAt: localStamp(2025, 6, 1), archivedAt: localStamp(2025, 6, 2) })],
      0,
      false,
    ],
  ])("%s", (_, tasks, reminders, expected) => {
    expect(underPressure(tasks, reminders, now)).toBe(expected);
  });
});

describe("the log of blocked faces", () => {
  it("keeps the last 24 and lists a face and rule once", () => {
    const storage = window.localStorage;
    storage.removeItem(FACE_BLOCKS_KEY);
    const entry = (id: string, blockedBy: string) => ({
      id,
      layer: "scene" as const,
      blockedBy,
      used: "04",
      ctx: day,
    });
    recordFaceBlock(storage, entry("17", "a"));
    recordFaceBlock(storage, entry("17", "a"));
    recordFaceBlock(storage, entry("17", "b"));
    expect(
      JSON.parse(storage.getItem(FACE_BLOCKS_KEY)!).map((e: { blockedBy: string }) => e.blockedBy),
    ).toEqual(["a", "b"]);
    for (let i = 0; i < 30; i++) recordFaceBlock(storage, entry(String(i), "c"));
    const list = JSON.parse(storage.getItem(FACE_BLOCKS_KEY)!);
    expect(list).toHaveLength(24);
    expect(list[23].id).toBe("29");
    storage.setItem(FACE_BLOCKS_KEY, "{broken");
    recordFaceBlock(storage, entry("01", "d"));
    expect(JSON.parse(storage.getItem(FACE_BLOCKS_KEY)!)).toHaveLength(1);
  });
});
