import { beforeEach, describe, expect, it, vi } from "vitest";
import type { TodoTask } from "../services/records";

type Module = typeof import("./listAtStart");

// Each case starts from a fresh module: what was asked at start lives in the module.
async function fresh(): Promise<Module> {
  vi.resetModules();
  return import("./listAtStart");
}

function host(opts: { listenFails?: boolean } = {}) {
  const log: string[] = [];
  let change: ((payload: unknown) => void) | null = null;
  let opened: () => void = () => {};
  const listOf: TodoTask[] = [];
  return {
    log,
    change: () => change?.(null),
    open: async () => {
      opened();
      await Promise.resolve();
      await Promise.resolve();
    },
    deps: {
      listTasks: () => {
        log.push("list");
        return Promise.resolve(listOf);
      },
      listen: (event: string, handler: (payload: unknown) => void) => {
        log.push(`listen ${event}`);
        change = handler;
        return new Promise<() => void>((resolve, reject) => {
          opened = () => (opts.listenFails ? reject(new Error("no stream")) : resolve(() => log.push("unlisten")));
        });
      },
    },
    listOf,
  };
}

type StartHost = ReturnType<typeof host>;

describe("the list asked for at start", () => {
  let m: Module;
  beforeEach(async () => {
    m = await fresh();
  });

  it("is asked for by the main window at once, and handed over once", async () => {
    const h = host();
    const done = m.askListAtStart(null, h.deps);
    expect(h.log).toEqual(["list", "listen larkwell-data-changed"]);
    await h.open();
    await done;
    await expect(m.takeListAskedAtStart()).resolves.toBe(h.listOf);
    expect(h.log.at(-1)).toBe("unlisten");
    expect(m.takeListAskedAtStart()).toBeNull();
  });

  it("is handed over also before the page hears of changes, and stops listening once it does", async () => {
    const h = host();
    const done = m.askListAtStart("main", h.deps);
    await expect(m.takeListAskedAtStart()).resolves.toBe(h.listOf);
    await h.open();
    await done;
    expect(h.log).toEqual(["list", "listen larkwell-data-changed", "unlisten"]);
    expect(m.takeListAskedAtStart()).toBeNull();
  });

  it.each(["floating", "context-menu", "selection-toolbar", "selection-card"])("is not asked for by the %s window", async (kind) => {
    const h = host();
    await m.askListAtStart(kind, h.deps);
    expect(h.log).toEqual([]);
    expect(m.takeListAskedAtStart()).toBeNull();
  });

  it.each([
    ["a change to the data", {}, (h: StartHost): void => h.change()],
    ["a refused event stream", { listenFails: true }, (): void => {}],
  ] as const)("is dropped after %s, and the shell asks itself", async (_name, opts, between) => {
    const h = host(opts);
    const done = m.askListAtStart("main", h.deps);
    await h.open();
    between(h);
    await done;
    expect(m.takeListAskedAtStart()).toBeNull();
  });
});
