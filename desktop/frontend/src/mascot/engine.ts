// The mascot engine: instances that draw a state from the registry and animate it. All live
// instances share one animation-frame loop, which runs only while at least one of them is live.

import { createFigure, type Facing, type Figure, type FigureOptions, VIEW_MIN, VIEW_SIZE } from "./figure";
import { CORE } from "./geometry";
import type { Box, LetterMode } from "./letters";
import { createRegistry, DEFAULT_EYE_COLOR, type Registry, type StateDef } from "./registry";
import { MascotRuntime } from "./runtime";
import { completedSeeds, VINDRA_SEEDS } from "./seeds";

export const VERSION = "0.9.4";

export interface FrameScheduler {
  request(callback: (time: number) => void): number;
  cancel(handle: number): void;
  now(): number;
  // A wake-up after `ms` with no animation frame in between: the loop waits on it while nothing
  // moves fast. Without it every frame is drawn.
  after?(callback: () => void, ms: number): number;
  cancelAfter?(handle: number): void;
  // Whether anything the loop draws can be seen, and a call when that changes; without them the
  // loop always runs while it has members.
  visible?(): boolean;
  onVisibility?(changed: () => void): void;
}

export function browserScheduler(): FrameScheduler {
  return {
    request: (callback) => requestAnimationFrame(callback),
    cancel: (handle) => cancelAnimationFrame(handle),
    now: () => performance.now(),
    after: (callback, ms) => window.setTimeout(callback, ms),
    cancelAfter: (handle) => window.clearTimeout(handle),
    visible: () => document.visibilityState !== "hidden",
    onVisibility: (changed) => document.addEventListener("visibilitychange", changed),
  };
}

interface LiveMember {
  frame(time: number): void;
  // When the member next wants a frame after the one at `time`; Infinity for none until woken.
  nextAt(time: number): number;
}

const FRAME_MS = 1000 / 60;

// One loop for every live instance of an engine. After each frame it asks its members when they
// next need one: soon enough, and it asks for the next animation frame; later, and it waits on a
// timer first, so that the display does not tick for frames nobody draws. It stops while nothing
// it draws can be seen and takes up again when it can.
export function createFrameLoop(scheduler: FrameScheduler) {
  const members = new Set<LiveMember>();
  let handle: number | null = null;
  let timer: number | null = null;
  const visible = () => scheduler.visible?.() ?? true;
  const paced = typeof scheduler.after === "function";
  const requestFrame = () => {
    if (handle === null) handle = scheduler.request(tick);
  };
  const cancelTimer = () => {
    if (timer !== null) scheduler.cancelAfter?.(timer);
    timer = null;
  };
  const stop = () => {
    cancelTimer();
    if (handle !== null) scheduler.cancel(handle);
    handle = null;
  };
  const plan = (time: number) => {
    if (members.size === 0 || handle !== null || timer !== null || !visible()) return;
    if (!paced) return requestFrame();
    let next = Infinity;
    for (const member of members) {
      try {
        next = Math.min(next, member.nextAt(time));
      } catch (error) {
        console.error("[VINDRA]", error);
        next = time;
      }
    }
    if (next === Infinity) return;
    const wait = next - scheduler.now();
    if (wait <= FRAME_MS / 2) requestFrame();
    else
      timer = scheduler.after!(
        () => {
          timer = null;
          requestFrame();
        },
        wait - FRAME_MS / 2,
      );
  };
  // The members of a frame, gathered into one kept list: a member may leave during the frame.
  const framed: LiveMember[] = [];
  function tick(time: number) {
    handle = null;
    framed.length = 0;
    for (const member of members) framed.push(member);
    for (const member of framed) {
      if (!members.has(member)) continue;
      try {
        member.frame(time);
      } catch (error) {
        console.error("[VINDRA]", error);
      }
    }
    plan(time);
  }
  // Something changed that must be drawn now: the wait is cut short.
  const wake = () => {
    if (members.size === 0 || !visible()) return;
    cancelTimer();
    requestFrame();
  };
  scheduler.onVisibility?.(() => {
    if (!visible()) stop();
    else wake();
  });
  return {
    join(member: LiveMember) {
      members.add(member);
      wake();
    },
    leave(member: LiveMember) {
      members.delete(member);
      if (members.size === 0) stop();
    },
    wake,
    get running() {
      return handle !== null || timer !== null;
    },
    get size() {
      return members.size;
    },
  };
}

export type RestOptions = { dozeAfter?: number; deepAfter?: number; dozeId?: string; deepId?: string };

export interface CreateOptions {
  state?: string;
  homeId?: string;
  label?: string;
  color?: string | null;
  eyeColor?: string;
  eyeSize?: number;
  rest?: boolean | RestOptions;
  hold?: boolean;
  mini?: boolean;
  shape?: string;
  mirrored?: boolean;
  facing?: Facing | null;
  // How the sleep letters are drawn (see LetterMode); floating by default.
  letters?: LetterMode;
}

// `redrawn`: a frame drew what a change of the figure led to (another face, into or out of the rest
// pose, its letters drawn another way), once any cross-fade to it was over.
export type EngineEvent = "enter" | "error" | "say" | "redrawn";
type Handler = (payload: Record<string, unknown>) => void;

export interface EngineDeps {
  scheduler?: FrameScheduler;
  random?: () => number;
  registry?: Registry;
}

export function createEngine(deps: EngineDeps = {}) {
  const scheduler = deps.scheduler ?? browserScheduler();
  const random = deps.random ?? Math.random;
  const registry = deps.registry ?? createRegistry();
  const loop = createFrameLoop(scheduler);

  for (const seed of completedSeeds(VINDRA_SEEDS)) {
    const result = registry.define(seed);
    if (!result.ok) console.error("[VINDRA] 这条配置有问题：", result.id, result.errors);
  }

  function figure(container: Element, options: FigureOptions = {}): Figure {
    return createFigure(container, { random, lookup: registry.get, ...options });
  }

  function create(container: Element | string, options: CreateOptions = {}) {
    const host = typeof container === "string" ? document.querySelector(container) : container;
    if (!host) throw new Error("VINDRA.create：容器元素不存在");
    const homeId = options.homeId ?? "03";
    const rest =
      options.rest === true || (typeof options.rest === "object" && options.rest !== null)
        ? {
            dozeAfter: 60_000,
            deepAfter: 180_000,
            dozeId: "03",
            deepId: "01",
            ...(options.rest === true ? {} : options.rest),
          }
        : null;
    const handlers = new Map<EngineEvent, Set<Handler>>();
    const emit = (event: EngineEvent, payload: Record<string, unknown>) => {
      for (const handler of [...(handlers.get(event) ?? [])]) {
        try {
          handler(payload);
        } catch (error) {
          console.error("[VINDRA]", error);
        }
      }
    };

    const first = registry.get(options.state ?? homeId) ?? registry.get(homeId) ?? registry.list()[0];
    const runtime = new MascotRuntime(first, {
      random,
      eyeSize: options.eyeSize ?? 1,
      color: options.color ?? null,
      eyeColor: options.eyeColor ?? "#FFFFFF",
    });
    const drawing = figure(host, {
      shape: options.shape,
      mini: options.mini,
      label: options.label,
      mirrored: options.mirrored,
      facing: options.facing ?? null,
      state: first?.id,
      letters: options.letters,
    });
    let live = false;
    let still = false;
    let destroyed = false;
    let loopTimer: ReturnType<typeof setInterval> | null = null;
    let loopIds: string[] = [];
    // CSS pixels to a figure unit, as the figure is laid out; the ball's size until it has been
    // measured.
    let unitPx = 62 / VIEW_SIZE;
    const sized =
      typeof ResizeObserver === "function"
        ? new ResizeObserver(([entry]) => {
            const width = entry?.contentRect.width ?? 0;
            if (width > 0) unitPx = width / VIEW_SIZE;
          })
        : null;
    sized?.observe(drawing.svg);
    // The part of the view box on screen while not all of it is (a ball docked half outside the
    // window), unmirrored: letters drawn outside it set no rate.
    let onScreen: Box | undefined;
    const seen =
      typeof IntersectionObserver === "function"
        ? new IntersectionObserver(
            ([entry]) => {
              const box = entry?.boundingClientRect;
              const part = entry?.intersectionRect;
              if (!box || !part || !(box.width > 0) || entry.intersectionRatio >= 1) onScreen = undefined;
              else {
                const u = VIEW_SIZE / box.width;
                onScreen = {
                  left: VIEW_MIN + (part.left - box.left) * u,
                  right: VIEW_MIN + (part.right - box.left) * u,
                  top: VIEW_MIN + (part.top - box.top) * u,
                  bottom: VIEW_MIN + (part.bottom - box.top) * u,
                };
              }
              if (live) loop.wake();
            },
            // A step of about a pixel of the ball: the last report of a slide into an edge shows
            // a little more than ends up on screen, never less.
            { threshold: Array.from({ length: 65 }, (_, k) => k / 64) },
          )
        : null;
    seen?.observe(drawing.svg);
    // The same part in the letters' units: a mirrored figure draws them mirrored.
    const shownLetters = (): Box | undefined => {
      if (!onScreen || !drawing.isMirrored()) return onScreen;
      return { ...onScreen, left: 2 * CORE - onScreen.right, right: 2 * CORE - onScreen.left };
    };
    const member: LiveMember = {
      frame: (time) => frame(time),
      nextAt(time) {
        if (drawing.confettiCount() > 0) return time;
        // Still letters are drawn with the pose and take no frames of their own.
        const next = runtime.nextFrameAt(time, unitPx, drawing.lettersFloat(), shownLetters());
        if (still && next.atRest) return Infinity;
        if (!rest || loopTimer !== null) return next.at;
        const idle = time - runtime.lastActivity;
        const change = idle < rest.dozeAfter ? rest.dozeAfter : rest.deepAfter;
        return idle < rest.deepAfter ? Math.min(next.at, runtime.lastActivity + change) : next.at;
      },
    };
    // A change that must be drawn at once rather than at the next rest frame.
    const redraw = () => {
      if (live) loop.wake();
      else freeze();
    };

    function frame(time: number) {
      if (rest && loopTimer === null) {
        const idle = time - runtime.lastActivity;
        const id = runtime.def.id;
        if (idle >= rest.deepAfter) {
          if (id !== rest.deepId) setState(rest.deepId, { auto: true }, time);
        } else if (idle >= rest.dozeAfter && id !== rest.dozeId && id !== rest.deepId) {
          setState(rest.dozeId, { auto: true }, time);
        }
      }
      drawing.applyPose(runtime.frame(time), time);
      if (runtime.takeRedrawn()) emit("redrawn", {});
    }

    function freeze() {
      if (destroyed) return;
      const now = scheduler.now();
      drawing.applyPose(runtime.freeze(now), now);
      if (runtime.takeRedrawn()) emit("redrawn", {});
    }

    function setState(id: string, opts: { auto?: boolean } = {}, at?: number): boolean {
      if (destroyed) return false;
      let def: StateDef | null = registry.get(id);
      if (!def) {
        console.warn(`[VINDRA] 没有这个编号 "${id}"，先回待机 (${homeId})`);
        emit("error", { message: `没有这个编号 "${id}"，已回待机`, id });
        def = registry.get(homeId);
        if (!def) return false;
      }
      const now = at ?? scheduler.now();
      drawing.applyMirror(def.id);
      runtime.enter(def, now, opts.auto === true);
      emit("enter", { id: def.id, def, auto: opts.auto === true });
      if (live) {
        if (def.base.body.confetti > 0) drawing.pop(20);
        loop.wake();
      } else freeze();
      return true;
    }
    runtime.onGo = (id, now) => void setState(id, { auto: true }, now);

    function stopLoop() {
      if (loopTimer !== null) clearInterval(loopTimer);
      loopTimer = null;
      loopIds = [];
      runtime.lastActivity = scheduler.now();
    }

    function setLive(flag: boolean) {
      if (destroyed || flag === live) return;
      live = flag;
      if (live) loop.join(member);
      else loop.leave(member);
    }

    const instance = {
      get stateId() {
        return runtime.def.id;
      },
      get looping() {
        return loopTimer !== null;
      },
      setState: (id: string, opts?: { auto?: boolean }) => setState(id, opts),
      setColor(body: string | null, eyes: string = DEFAULT_EYE_COLOR) {
        runtime.color = body;
        runtime.eyeColor = eyes;
        redraw();
      },
      skin({ sketch }: { sketch?: number }) {
        runtime.sketch = sketch ? 1 : 0;
        redraw();
      },
      setMirrorOverride: (value: boolean | null) => drawing.setMirrorOverride(value),
      setFacing(value: Facing | null) {
        drawing.setFacing(value);
        redraw();
      },
      setLetters(mode: LetterMode) {
        drawing.setLetters(mode);
        runtime.figureChanged();
        redraw();
      },
      hop() {
        runtime.hop(scheduler.now());
        if (live) loop.wake();
      },
      twirl(turns = 1, direction = 1) {
        runtime.twirl(turns, direction);
        if (live) loop.wake();
      },
      pop(count = 20) {
        drawing.pop(count);
        if (live) loop.wake();
      },
      aim(x: number, y: number) {
        runtime.aim(x, y);
        if (live) loop.wake();
      },
      calm() {
        runtime.calm();
        if (live) loop.wake();
      },
      // While still, a live figure finishes what moves fast (a blink, a hop, a cross-fade), settles
      // into its rest pose and holds it instead of its rest moves; a state change or a hop still
      // plays out. Back from still it takes up its rest moves from there, by a cross-fade.
      setStill(flag: boolean) {
        if (flag === still) return;
        still = flag;
        runtime.rest(flag, scheduler.now());
        if (live) loop.wake();
        else freeze();
      },
      poke() {
        runtime.lastActivity = scheduler.now();
      },
      startLoop(ids: string[], intervalMs = 2500) {
        stopLoop();
        if (ids.length === 0) return;
        loopIds = [...ids];
        let index = 0;
        setState(loopIds[0], { auto: true });
        loopTimer = setInterval(() => {
          index = (index + 1) % loopIds.length;
          setState(loopIds[index], { auto: true });
        }, intervalMs);
      },
      stopLoop,
      handleMessage(message: unknown): boolean {
        let value = message;
        if (typeof message === "string") {
          try {
            value = JSON.parse(message);
          } catch {
            emit("error", { message: "指令没解析明白，先回待机", raw: message });
            setState(homeId);
            return false;
          }
        }
        const record = value as Record<string, unknown> | null;
        if (
          typeof record !== "object" ||
          record === null ||
          Array.isArray(record) ||
          typeof record.stateId !== "string"
        ) {
          emit("error", { message: "指令里没看到 stateId，先回待机", raw: message });
          setState(homeId);
          return false;
        }
        const ok = setState(record.stateId);
        if (record.say !== undefined) emit("say", { text: record.say });
        return ok;
      },
      again: () => setState(runtime.def.id, { auto: true }),
      freeze,
      setLive,
      define: (definition: unknown) => registry.define(definition),
      on(event: EngineEvent, handler: Handler) {
        if (!handlers.has(event)) handlers.set(event, new Set());
        handlers.get(event)!.add(handler);
      },
      off(event: EngineEvent, handler: Handler) {
        handlers.get(event)?.delete(handler);
      },
      destroy() {
        if (destroyed) return;
        stopLoop();
        setLive(false);
        destroyed = true;
        sized?.disconnect();
        seen?.disconnect();
        handlers.clear();
        drawing.destroy();
      },
      get svg() {
        return drawing.svg;
      },
    };

    // The first state is drawn as a still frame at once, so the figure never shows unshaded.
    setState(first.id);
    setLive(!(options.hold ?? options.mini === true));
    return instance;
  }

  return {
    version: VERSION,
    create,
    createFigure: figure,
    config: {
      define: registry.define,
      get: registry.get,
      list: registry.list,
      tags: registry.tags,
      dump: registry.dump,
      load: registry.load,
    },
    loop,
  };
}

export type Engine = ReturnType<typeof createEngine>;
export type MascotInstance = ReturnType<Engine["create"]>;
