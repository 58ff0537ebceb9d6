import { beforeEach, describe, expect, it, vi } from "vitest";
import type { TodoTask } from "../services/records";
import type { AppInfo } from "../services/shellService";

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
          opened = () =>
            opts.listenFails ? reject(new Error("no stream")) : resolve(() => log.push("unlisten"));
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
    await expect((m.takeListAskedAtStart() as { list: Promise<unknown> }).list).resolves.toBe(h.listOf);
    expect(h.log.at(-1)).toBe("unlisten");
    expect(m.takeListAskedAtStart()).toBeNull();
  });

  it("is handed over also before the page hears of changes, and stops listening once it does", async () => {
    const h = host();
    const done = m.askListAtStart("main", h.deps);
    await expect((m.takeListAskedAtStart() as { list: Promise<unknown> }).list).resolves.toBe(h.listOf);
    await h.open();
    await done;
    expect(h.log).toEqual(["list", "listen larkwell-data-changed", "unlisten"]);
    expect(m.takeListAskedAtStart()).toBeNull();
  });

  it.each(["floating", "context-menu", "selection-toolbar", "selection-card"])(
    "is not asked for by the %s window",
    async (kind) => {
      const h = host();
      await m.askListAtStart(kind, h.deps);
      expect(h.log).toEqual([]);
      expect(m.takeListAskedAtStart()).toBeNull();
    },
  );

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

describe("the application snapshot asked for at start", () => {
  let m: Module;
  beforeEach(async () => {
    m = await fresh();
  });

  function withSnapshot(h: StartHost) {
    const info = { serviceMode: "official" } as AppInfo;
    const deps = {
      ...h.deps,
      appInfo: () => {
        h.log.push("app info");
        return Promise.resolve(info);
      },
    };
    return { info, deps };
  }

  it("goes out before the list, is handed over once, and the listener goes once both are taken", async () => {
    const h = host();
    const { info, deps } = withSnapshot(h);
    const done = m.askListAtStart("main", deps);
    expect(h.log).toEqual(["app info", "list", "listen larkwell-data-changed"]);
    await h.open();
    await done;
    await expect(m.takeAppInfoAskedAtStart()).resolves.toBe(info);
    expect(m.takeAppInfoAskedAtStart()).toBeNull();
    expect(h.log.at(-1)).toBe("listen larkwell-data-changed");
    await expect((m.takeListAskedAtStart() as { list: Promise<unknown> }).list).resolves.toBe(h.listOf);
    expect(h.log.at(-1)).toBe("unlisten");
  });

  it("is dropped with the list after a change to the data", async () => {
    const h = host();
    const { deps } = withSnapshot(h);
    const done = m.askListAtStart("main", deps);
    await h.open();
    h.change();
    await done;
    expect(m.takeAppInfoAskedAtStart()).toBeNull();
    expect(m.takeListAskedAtStart()).toBeNull();
  });

  it("is not asked for by another window", async () => {
    const h = host();
    const { deps } = withSnapshot(h);
    await m.askListAtStart("floating", deps);
    expect(h.log).toEqual([]);
    expect(m.takeAppInfoAskedAtStart()).toBeNull();
  });
});
