import { describe, expect, it, vi } from "vitest";
import { call, commandArgs, subscribe, subscribeHeard, type Listen, type Unlisten } from "./commandClient";
import { recordingInvoke } from "./testInvoke";

describe("commandArgs", () => {
  it("drops absent members and keeps null", () => {
    expect(commandArgs({ id: "a", expectedUpdatedAt: undefined, completedStepId: null })).toEqual({
      id: "a",
      completedStepId: null,
    });
    expect(Object.keys(commandArgs({ a: undefined }))).toEqual([]);
    expect(commandArgs(undefined)).toEqual({});
  });
});

describe("call", () => {
  it("passes results through and turns rejections into user errors", async () => {
    const { invoke } = recordingInvoke((command) => {
      if (command === "ok") return { value: 1 };
      return Promise.reject("   ");
    });
    await expect(call(invoke, "ok")).resolves.toEqual({ value: 1 });
    await expect(call(invoke, "bad")).rejects.toThrow("操作未完成，请稍后重试");
  });
});

function fakeListen() {
  const handlers = new Map<string, (payload: unknown) => void>();
  let resolveLate: ((unlisten: Unlisten) => void) | null = null;
  const unlistened: string[] = [];
  const listen: Listen = (event, handler) => {
    handlers.set(event, handler);
    if (event === "late") return new Promise((resolve) => (resolveLate = resolve));
    if (event === "broken") return Promise.reject("事件连接失败");
    if (event === "throws") throw new Error("事件不可用");
    return Promise.resolve(() => {
      unlistened.push(event);
    });
  };
  return { listen, handlers, unlistened, resolveLate: (fn: Unlisten) => resolveLate?.(fn) };
}

describe("subscribe", () => {
  it("stops calling the handler once released and releases the listener", async () => {
    const bus = fakeListen();
    const seen: unknown[] = [];
    const release = subscribe(bus.listen, "larkwell-data-changed", (payload) => seen.push(payload));
    bus.handlers.get("larkwell-data-changed")!(1);
    release();
    bus.handlers.get("larkwell-data-changed")!(2);
    await Promise.resolve();
    await Promise.resolve();
    expect(seen).toEqual([1]);
    expect(bus.unlistened).toEqual(["larkwell-data-changed"]);
  });

  it("releases a subscription that resolves after teardown", async () => {
    const bus = fakeListen();
    const unlisten = vi.fn();
    const release = subscribe(bus.listen, "late", () => undefined);
    release();
    bus.resolveLate(unlisten);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("reports a failed subscription as a user error while the view lives", async () => {
    const bus = fakeListen();
    const errors: string[] = [];
    subscribe(
      bus.listen,
      "broken",
      () => undefined,
      (error) => errors.push(error.message),
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(errors).toEqual(["事件连接失败"]);
  });
});

describe("subscribeHeard", () => {
  it("resolves once the event is heard, and its release ends the handler and the listener", async () => {
    const bus = fakeListen();
    const seen: unknown[] = [];
    let settled = false;
    const pending = subscribeHeard(bus.listen, "late", (payload) => seen.push(payload)).then((release) => {
      settled = true;
      return release;
    });
    // Heard before the listen has answered: the handler runs, the promise waits.
    bus.handlers.get("late")!(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(settled).toBe(false);
    const unlisten = vi.fn();
    bus.resolveLate(unlisten);
    const release = await pending;
    release();
    bus.handlers.get("late")!(2);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toEqual([1]);
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a listen that rejects", "broken", "事件连接失败"],
    ["a listen that throws", "throws", "事件不可用"],
  ])("rejects as a user error on %s", async (_name, event, message) => {
    const bus = fakeListen();
    await expect(subscribeHeard(bus.listen, event, () => undefined)).rejects.toMatchObject({ message });
  });
});
