// Which face the mascot shows: each layer may ask for one face, the highest layer that asks wins,
// and a few rules keep the mascot from sleeping on duty or laughing at an error.

import type { TodoTask } from "../services/records";
import { dayDifference, parseTime } from "../shared/dates";
import { readJson, writeJson } from "../shared/storage";

export type FaceId = string;
export type FaceLayer =
  "dock" | "alarm" | "menu" | "drag" | "drop" | "proactive" | "scene" | "hover" | "idle";

// Highest priority first.
export const FACE_LAYERS: readonly FaceLayer[] = [
  "dock",
  "alarm",
  "menu",
  "drag",
  "drop",
  "proactive",
  "scene",
  "hover",
  "idle",
];

export interface FaceContext {
  speaking: boolean;
  alarm: boolean;
  error: boolean;
  lateNight: boolean;
  pressure: boolean;
  docked: boolean;
  menuOpen: boolean;
}

const SLEEPY = ["01", "06", "09", "26", "27"];
const SMILING = ["17", "22", "13", "18", "10"];
const PULSES = ["08", "12", "15", "22", "23", "24"];
const NIGHT_ONLY = ["01", "06", "27"];

interface FaceRule {
  text: string;
  blocks(face: FaceId, ctx: FaceContext, fallback: boolean): boolean;
}

export const FACE_RULES: readonly FaceRule[] = [
  { text: "贴边待命锁 01 打盹", blocks: (f, c) => c.docked && f !== "01" },
  { text: "到点提醒必须是 20 回神", blocks: (f, c) => c.alarm && f !== "20" },
  { text: "屏上有话时不许用睡脸", blocks: (f, c) => c.speaking && SLEEPY.includes(f) },
  { text: "报错时不许用笑脸", blocks: (f, c) => c.error && SMILING.includes(f) },
  { text: "一次性脉冲态不能当回落目标", blocks: (f, _c, fallback) => fallback && PULSES.includes(f) },
  { text: "01/06/27 这类睡脸只在深夜 23:00–05:00", blocks: (f, c) => !c.lateNight && NIGHT_ONLY.includes(f) },
];

// The text of the first rule that blocks the face, or null.
export function blockingRule(face: FaceId, ctx: FaceContext, fallback = false): string | null {
  return FACE_RULES.find((rule) => rule.blocks(face, ctx, fallback))?.text ?? null;
}

export const isLateNight = (hour: number) => hour >= 23 || hour < 5;

export function idlePool(ctx: Pick<FaceContext, "pressure" | "lateNight">): FaceId[] {
  if (ctx.pressure) return ["03", "04"];
  if (ctx.lateNight) return ["01", "06", "09", "27"];
  return ["03", "05", "04", "21"];
}

export function idleFace(ctx: Pick<FaceContext, "pressure" | "lateNight">, counter: number): FaceId {
  const pool = idlePool(ctx);
  return pool.length === 0 ? "03" : pool[((counter % pool.length) + pool.length) % pool.length];
}

// The face before any decision: the idle pool's first face for the hour, no pressure known yet.
export function startFace(hour: number): FaceId {
  return idleFace({ pressure: false, lateNight: isLateNight(hour) }, 0);
}

export function fallbackFace(layer: FaceLayer, ctx: FaceContext): FaceId {
  const base =
    layer === "dock"
      ? "01"
      : layer === "alarm"
        ? "20"
        : layer === "idle" || layer === "hover"
          ? ctx.speaking
            ? "04"
            : "03"
          : "04";
  return [base, "04", "03", "20", "01"].find((face) => blockingRule(face, ctx, true) === null) ?? base;
}

export interface BlockedChoice {
  id: FaceId;
  layer: FaceLayer;
  blockedBy: string;
  used: FaceId;
  ctx: FaceContext;
}

export interface FaceDecision {
  face: FaceId;
  layer: FaceLayer;
  idleCounter: number;
  blocked: BlockedChoice | null;
}

export type FaceRequests = Partial<Record<FaceLayer, FaceId | null>>;

export function decideFace(
  requests: FaceRequests,
  ctx: FaceContext,
  previous: { layer: FaceLayer; idleCounter: number },
): FaceDecision {
  const layer = FACE_LAYERS.find((l) => l !== "idle" && requests[l]) ?? "idle";
  let idleCounter = previous.idleCounter;
  if (layer === "idle" && previous.layer !== "idle" && previous.layer !== "dock") idleCounter += 1;
  const asked = layer === "idle" ? idleFace(ctx, idleCounter) : (requests[layer] as FaceId);
  const rule = blockingRule(asked, ctx);
  if (rule === null) return { face: asked, layer, idleCounter, blocked: null };
  const used = fallbackFace(layer, ctx);
  return { face: used, layer, idleCounter, blocked: { id: asked, layer, blockedBy: rule, used, ctx } };
}

export interface FaceFacts {
  hour: number;
  speaking: boolean;
  dueReminders: number;
  reminderCard: boolean;
  errorLine: boolean;
  dockedHidden: boolean;
  expanded: boolean;
  tasks: readonly TodoTask[];
  now: number;
}

// Under pressure: reminders due, or an open task that is urgent or a calendar day overdue.
export function underPressure(tasks: readonly TodoTask[], dueReminders: number, now: number): boolean {
  if (dueReminders > 0) return true;
  return tasks.some((task) => {
    if (task.archivedAt || (task.status !== "pending" && task.status !== "in_progress")) return false;
    if (task.urgentAt) return true;
    const due = parseTime(task.dueAt);
    return due !== null && dayDifference(due, now) <= -1;
  });
}

export function faceContext(facts: FaceFacts): FaceContext {
  return {
    speaking: facts.speaking,
    alarm: facts.dueReminders > 0 || facts.reminderCard,
    error: facts.errorLine,
    lateNight: isLateNight(facts.hour),
    pressure: underPressure(facts.tasks, facts.dueReminders, facts.now),
    docked: facts.dockedHidden,
    menuOpen: facts.expanded,
  };
}

export const FACE_BLOCKS_KEY = "larkwell-quibba-face-blocks";
const FACE_BLOCKS_KEPT = 24;

// Keeps the last 24 blocked choices; one already listed with the same face and rule is not
// listed twice.
export function recordFaceBlock(storage: Storage | null, choice: BlockedChoice): void {
  const stored = readJson(storage, FACE_BLOCKS_KEY);
  const list = Array.isArray(stored) ? (stored as BlockedChoice[]) : [];
  if (list.some((entry) => entry && entry.id === choice.id && entry.blockedBy === choice.blockedBy)) return;
  writeJson(storage, FACE_BLOCKS_KEY, [...list, choice].slice(-FACE_BLOCKS_KEPT));
}
