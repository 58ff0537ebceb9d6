// The mascot's state registry: definitions are checked, normalised with their defaults and kept
// in the order of their first definition. The registry lives as long as the page.

import { EYE_SETS } from "./geometry";

export type Group = "daily" | "mood" | "work" | "mine";
export type MoveType = "sway" | "swell" | "shiver" | "sweep" | "peek" | "flap";
export type MoveTarget = "body" | "left" | "right" | "eyes";

export interface BodyPose {
  x: number;
  y: number;
  rotate: number;
  scale: number;
  color: string;
  breathe: number;
  sketch: number;
  confetti: number;
  zzz: number;
}

export interface EyePose {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  rotate: number;
  open: number;
  color: string;
  lookX: number;
  lookY: number;
}

export interface Pose {
  body: BodyPose;
  left: EyePose;
  right: EyePose;
}

export interface EyeOverrides {
  both?: Partial<EyePose>;
  left?: Partial<EyePose>;
  right?: Partial<EyePose>;
}

export interface Move {
  target: MoveTarget;
  prop: string;
  type: MoveType;
  amp?: number;
  cycle?: number;
  phase?: number;
  speed?: number;
  decay?: number;
  lag?: number;
  every?: number;
  span?: number;
  depth?: number;
}

export interface ActStep {
  at: number;
  body?: Partial<BodyPose>;
  eyes?: EyeOverrides;
}

export type ActAfter = "base" | "hold" | { go: string };

// A state definition as it is handed to the registry.
export interface StateDefinition {
  id: string;
  name: string;
  group: Group;
  desc?: string;
  face?: { h: "left" | "right" | "center"; v?: string };
  watch?: boolean;
  blend?: number;
  ringPool?: number[];
  ringEvery?: [number, number];
  ringSwap?: number;
  blinkEvery?: [number, number] | null;
  lids?: number;
  quirks?: boolean;
  body?: Partial<BodyPose>;
  eyes?: EyeOverrides;
  moves?: Move[];
  act?: { steps: ActStep[]; after?: ActAfter };
}

export interface StateDef {
  id: string;
  name: string;
  group: Group;
  desc: string;
  face: { h: "left" | "right" | "center"; v?: string } | null;
  watch: boolean;
  blend: number;
  ringPool: number[];
  ringEvery: [number, number];
  ringSwap: number;
  blinkEvery: [number, number] | null;
  lids: number;
  quirks: boolean;
  base: Pose;
  moves: Move[];
  act: { steps: Array<{ at: number; pose: Pose }>; after: ActAfter } | null;
}

export const TAGS: ReadonlyArray<{ key: Group; name: string; en: string }> = [
  { key: "daily", name: "过日子", en: "Daily" },
  { key: "mood", name: "小心思", en: "Feels" },
  { key: "work", name: "忙起来", en: "Busy" },
  { key: "mine", name: "私藏", en: "Mine" },
];

const MOVE_TYPES: ReadonlySet<string> = new Set(["sway", "swell", "shiver", "sweep", "peek", "flap"]);

export const DEFAULT_BODY: Readonly<BodyPose> = {
  x: 0,
  y: 0,
  rotate: 0,
  scale: 1,
  color: "#5578E4",
  breathe: 0.011,
  sketch: 0,
  confetti: 0,
  zzz: 0,
};

export const DEFAULT_EYE_COLOR = "#FFFAF0";

export const DEFAULT_EYE: Readonly<EyePose> = {
  x: 0,
  y: 0,
  scaleX: 1,
  scaleY: 1,
  rotate: 0,
  open: 1,
  color: DEFAULT_EYE_COLOR,
  lookX: 0,
  lookY: 0,
};

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isRange = (v: unknown): v is [number, number] =>
  Array.isArray(v) && v.length === 2 && finite(v[0]) && finite(v[1]);

// Only known pose fields of the right kind overlay a pose.
function overlay<T extends object>(target: T, over: unknown): T {
  if (!isObject(over)) return target;
  const out = { ...target } as Record<string, unknown>;
  for (const [key, value] of Object.entries(over)) {
    if (!(key in target)) continue;
    const current = (target as Record<string, unknown>)[key];
    if (typeof current === "number" ? finite(value) : typeof value === typeof current) out[key] = value;
  }
  return out as T;
}

export function composePose(body: unknown, eyes: unknown, from?: Pose): Pose {
  const start = from ?? { body: DEFAULT_BODY, left: DEFAULT_EYE, right: DEFAULT_EYE };
  const e = isObject(eyes) ? eyes : {};
  return {
    body: overlay(start.body, body),
    left: overlay(overlay(start.left, e.both), e.left),
    right: overlay(overlay(start.right, e.both), e.right),
  };
}

export function validate(def: unknown): string[] {
  if (!isObject(def)) return ["配置得是一个对象"];
  const errors: string[] = [];
  if (typeof def.id !== "string" || def.id === "") errors.push("id 得是个非空字符串");
  if (typeof def.name !== "string" || def.name.trim() === "") errors.push("缺 name");
  if (!TAGS.some((t) => t.key === def.group)) errors.push(`分组不认识：${String(def.group)}`);
  if (def.moves !== undefined) {
    if (!Array.isArray(def.moves)) errors.push("moves 必须是数组");
    else
      def.moves.forEach((move, index) => {
        const type = isObject(move) ? move.type : undefined;
        if (typeof type !== "string" || !MOVE_TYPES.has(type))
          errors.push(`moves[${index}] 未知动作类型：${String(type)}`);
      });
  }
  if (def.act !== undefined && !(isObject(def.act) && Array.isArray(def.act.steps)))
    errors.push("act.steps 必须是数组");
  return errors;
}

function normalise(raw: StateDefinition): StateDef {
  const r = raw as unknown as Record<string, unknown>;
  const pool = Array.isArray(r.ringPool)
    ? (r.ringPool as unknown[]).filter(
        (i): i is number => Number.isInteger(i) && (i as number) >= 0 && (i as number) < EYE_SETS.length,
      )
    : [0, 8];
  const base = composePose(r.body, r.eyes);
  const face =
    isObject(r.face) && ["left", "right", "center"].includes(r.face.h as string)
      ? (r.face as StateDef["face"])
      : null;
  let act: StateDef["act"] = null;
  if (isObject(r.act)) {
    const a = r.act as { steps: unknown[]; after?: unknown };
    const steps = a.steps
      .filter(isObject)
      .map((s) => ({ at: finite(s.at) ? s.at : 0, pose: composePose(s.body, s.eyes, base) }))
      .sort((x, y) => x.at - y.at);
    const after: ActAfter =
      a.after === "hold"
        ? "hold"
        : isObject(a.after) && typeof a.after.go === "string"
          ? { go: a.after.go }
          : "base";
    act = steps.length > 0 ? { steps, after } : null;
  }
  return {
    id: raw.id,
    name: raw.name,
    group: raw.group,
    desc: typeof r.desc === "string" ? r.desc : "",
    face,
    watch: r.watch !== false,
    blend: finite(r.blend) && r.blend >= 0 ? r.blend : 500,
    ringPool: pool.length > 0 ? pool : [0],
    ringEvery: isRange(r.ringEvery) ? r.ringEvery : [9000, 16000],
    ringSwap: finite(r.ringSwap) && r.ringSwap > 0 ? r.ringSwap : 6,
    blinkEvery: r.blinkEvery === null ? null : isRange(r.blinkEvery) ? r.blinkEvery : [6000, 14000],
    lids: finite(r.lids) ? r.lids : 1,
    quirks: r.quirks === true,
    base,
    moves: Array.isArray(r.moves) ? (r.moves as Move[]) : [],
    act,
  };
}

export type DefineResult = { ok: true; id: string } | { ok: false; id: string | null; errors: string[] };

export interface LoadResult {
  ok: boolean;
  added: number;
  errors: string[];
}

export function createRegistry() {
  const raw = new Map<string, StateDefinition>();
  const defs = new Map<string, StateDef>();

  function define(def: unknown): DefineResult {
    const errors = validate(def);
    const id = isObject(def) && typeof def.id === "string" ? def.id : null;
    if (errors.length > 0) return { ok: false, id, errors };
    const valid = def as StateDefinition;
    // A Map keeps the place of a key that is set again, so a replacement keeps its order.
    raw.set(valid.id, valid);
    defs.set(valid.id, normalise(valid));
    return { ok: true, id: valid.id };
  }

  function load(input: unknown): LoadResult {
    let value = input;
    if (typeof input === "string") {
      try {
        value = JSON.parse(input);
      } catch (error) {
        return { ok: false, added: 0, errors: [`JSON 解析失败：${(error as Error).message}`] };
      }
    }
    const entries = Array.isArray(value) ? value : [value];
    const errors: string[] = [];
    let added = 0;
    for (const entry of entries) {
      const result = define(entry);
      if (result.ok) added += 1;
      else errors.push(`[${result.id ?? "?"}] ${result.errors.join("；")}`);
    }
    return { ok: errors.length === 0, added, errors };
  }

  return {
    define,
    load,
    get: (id: string): StateDef | null => defs.get(id) ?? null,
    list: (group?: string): StateDef[] =>
      [...defs.values()].filter((d) => group === undefined || d.group === group),
    tags: () => TAGS.map((t) => ({ key: t.key, name: t.name, en: t.en || t.name })),
    dump: () => JSON.stringify([...raw.values()], null, 2),
  };
}

export type Registry = ReturnType<typeof createRegistry>;
