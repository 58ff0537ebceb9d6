import { describe, expect, it } from "vitest";
import { EVENTS } from "../services/events";
import { afterMainFirstView, ANSWER_WAIT_MS, LONGEST_WAIT_MS } from "./mainFirstView";

// The ball's wait over scripted events and a hand-moved clock: the main window's word comes as
// events, its visibility as the command's answer.
function world(visible: unknown) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const asked: string[] = [];
  const timers: Array<{ at: number; fn: () => void; live: boolean }> = [];
  let now = 0;
  let open = false;
  let released = 0;
  const gate = afterMainFirstView({
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => {
        released += 1;
        handlers.delete(event);
      };
    },
    emit: async (event) => {
      asked.push(event);
    },
    mainVisible: async () => {
      if (visible instanceof Error) throw visible;
      return visible;
    },
    setTimer: (fn, ms) => {
      const timer = { at: now + ms, fn, live: true };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => {
      (timer as { live: boolean }).live = false;
    },
  });
  void gate.then(() => (open = true));
  const settle = async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  };
  return {
    asked,
    isOpen: async () => (await settle(), open),
    released: () => released,
    say: async (event: string, payload: unknown) => (handlers.get(event)?.(payload), settle()),
    pass: async (ms: number) => {
      now += ms;
      for (const timer of timers) if (timer.live && timer.at <= now) ((timer.live = false), timer.fn());
      await settle();
    },
  };
}

describe("the ball's first read after the main window's first view", () => {
  it.each<[string, unknown]>([
    ["hidden", false],
    ["not known", null],
    ["not to be asked", new Error("x")],
  ])("goes at once when the main window is %s, asking nothing", async (_name, visible) => {
    const w = world(visible);
    expect(await w.isOpen()).toBe(true);
    expect(w.asked).toEqual([]);
    expect(w.released()).toBe(2);
  });

  it("goes when a showing main window says its first view is drawn", async () => {
    const w = world(true);
    expect(await w.isOpen()).toBe(false);
    expect(w.asked).toEqual([EVENTS.mainFirstViewAsked]);
    await w.say(EVENTS.mainFirstView, true);
    expect(await w.isOpen()).toBe(true);
    expect(w.released()).toBe(2);
  });

  it("waits past the answer's time for a first view said to be coming, until it is drawn", async () => {
    const w = world(true);
    await w.say(EVENTS.mainFirstView, false);
    await w.pass(ANSWER_WAIT_MS * 4);
    expect(await w.isOpen()).toBe(false);
    await w.say(EVENTS.mainFirstView, true);
    expect(await w.isOpen()).toBe(true);
  });

  it.each<[string, (w: ReturnType<typeof world>) => Promise<void>]>([
    ["says nothing", (w) => w.pass(ANSWER_WAIT_MS)],
    [
      "is hidden before its first view",
      (w) => w.say(EVENTS.mainFirstView, false).then(() => w.say(EVENTS.mainVisibility, false)),
    ],
    [
      "never says its first view is drawn",
      (w) => w.say(EVENTS.mainFirstView, false).then(() => w.pass(LONGEST_WAIT_MS)),
    ],
  ])("goes when the showing main window %s", async (_name, act) => {
    const w = world(true);
    await w.pass(ANSWER_WAIT_MS - 1);
    expect(await w.isOpen()).toBe(false);
    await act(w);
    expect(await w.isOpen()).toBe(true);
  });
});
