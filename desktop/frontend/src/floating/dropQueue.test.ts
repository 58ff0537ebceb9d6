import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DropQueue, type DropDeps } from "./dropQueue";
import type { FloatingDropRequest } from "./drops";
import { createGeometryReporter } from "./geometryReporter";

const timers = {
  set: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clear: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

function queue(over: Partial<DropDeps> = {}) {
  const said: string[] = [];
  const requests: FloatingDropRequest[] = [];
  let ack: ((payload: unknown) => void) | null = null;
  const deps: DropDeps = {
    enabled: () => true,
    dockedHidden: () => false,
    bubbleShown: () => false,
    closeOverlays: () => undefined,
    face: () => undefined,
    say: (text, _ms, purpose) => said.push(purpose === "error" ? `!${text}` : text),
    unsayProgress: () => undefined,
    setDropping: () => undefined,
    smartArrangeState: async () => ({
      preferences: { enabled: false },
      available: false,
      message: "智能整理已关闭",
    }),
    recognize: async () => ({ kind: "empty", message: "" }),
    openMain: async () => null,
    showError: (t) => said.push(`error:${t}`),
    listenAcks: async (handler) => {
      ack = handler;
      return () => {
        ack = null;
      };
    },
    emitDrop: async (request) => {
      requests.push(request);
      queueMicrotask(() => ack?.({ requestId: request.requestId, ok: true }));
      return null;
    },
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    timers,
    ...over,
  };
  return { q: new DropQueue(deps, () => 0), said, requests };
}

describe("drops on the ball", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("takes drops that came before the window was ready once it is, in their order, by the settings then read", async () => {
    let open: () => void = () => undefined;
    let enabled = true;
    const { q, said, requests } = queue({
      ready: new Promise<void>((resolve) => (open = resolve)),
      enabled: () => enabled,
    });
    q.received({ files: [{ path: "/a.txt", id: "a.txt" }], extra: 0 });
    q.received({ files: [{ path: "/b.txt", id: "b.txt" }], extra: 0 });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(said).toEqual([]);
    expect(requests).toEqual([]);
    open();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(requests.map((r) => r.attachmentPaths[0])).toEqual(["a.txt", "b.txt"]);
    // Once ready a drop is taken at once, or left as the settings say.
    enabled = false;
    q.received({ files: [{ path: "/c.txt", id: "c.txt" }], extra: 0 });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(requests).toHaveLength(2);
  });

  it("two pictures with smart arrange off: the receipt, then per picture 收到！ and 暂时无法整理", async () => {
    const { q, said, requests } = queue();
    q.received({
      files: [
        { path: "/a.png", id: "a.png", stored: "image" },
        { path: "/b.png", id: "b.png", stored: "image" },
      ],
      extra: 0,
    });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(said).toEqual(["收到2张！", "收到！", "!暂时无法整理", "收到！", "!暂时无法整理"]);
    expect(requests.map((r) => [r.requestId, r.notice, r.attachmentPaths[0]])).toEqual([
      [1, "智能整理没开，图片先落附件", "a.png"],
      [2, "智能整理没开，图片先落附件", "b.png"],
    ]);
  });

  it("eight files: six are taken and the first line says so as an error", async () => {
    const { q, said, requests } = queue();
    const files = Array.from({ length: 8 }, (_, i) => ({ path: `/f${i}.txt`, id: `f${i}.txt` }));
    q.received({ files, extra: 0 });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(said[0]).toBe("!已接6个，剩余2个未接收");
    expect(requests).toHaveLength(6);
  });

  it("a text file while the editor shows a task goes to that task", async () => {
    const { q, said, requests } = queue();
    q.editorTask = "task-9";
    q.received({ files: [{ path: "/n.txt", id: "n.txt" }], extra: 0 });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(requests[0]).toMatchObject({
      mode: "append-attachment",
      taskId: "task-9",
      notice: "文件先落附件，不走整理。",
    });
    expect(said).toEqual(["收到！", "收到！"]);
  });

  it("a recognition that takes 30 s counts as timed out after 25 s; the picture still goes over", async () => {
    const { q, said, requests } = queue({
      smartArrangeState: async () => ({ preferences: { enabled: true }, available: true, message: "" }),
      recognize: () => new Promise((r) => setTimeout(() => r({ kind: "ai", draft: { title: "x" } }), 30_000)),
    });
    q.received({ files: [{ path: "/a.png", id: "a.png", stored: "image" }], extra: 0 });
    await vi.advanceTimersByTimeAsync(24_999);
    expect(requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(requests[0]).toMatchObject({
      notice: "整理没成（超时），图片先落附件",
      draft: null,
      arranged: false,
    });
    expect(said).toContain("!整理失败");
  });

  it("an import that failed costs only its item, and a lost acknowledgement says 附件未添加", async () => {
    const { q, said, requests } = queue({ emitDrop: async () => null });
    q.received({
      files: [
        { path: "/bad", error: "这个文件读不到，可能被其他程序占用了" },
        { path: "/ok.txt", id: "ok.txt" },
      ],
      extra: 0,
    });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(requests).toHaveLength(0);
    expect(said).toEqual(["!文件接收失败", "收到2个！", "收到！", "收到！", "!附件未添加"]);
  });

  it("does nothing while drops are off", async () => {
    const { q, said } = queue({ enabled: () => false });
    q.dragOver();
    q.received({ files: [{ path: "/a.txt", id: "a.txt" }], extra: 0 });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(said).toEqual([]);
  });
});

describe("geometry reports", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Every render of the page asks for a report; an animation frame asked for then made a still
  // ball's window repaint at each reload of the lists.
  it("gathers the requests of a frame's time into one report without an animation frame", async () => {
    const frames = vi.fn();
    vi.stubGlobal("requestAnimationFrame", frames);
    try {
      const sent: unknown[] = [];
      let x = 10;
      const r = createGeometryReporter({
        invoke: async (_c, args) => {
          sent.push(args);
          return null;
        },
        read: () => ({ x, y: 10, viewportWidth: 100, viewportHeight: 100, overlay: null }),
        onError: () => undefined,
        onGaveUp: () => undefined,
        timers,
      });
      r.request();
      x = 20;
      r.request();
      await vi.advanceTimersByTimeAsync(20);
      r.request();
      await vi.advanceTimersByTimeAsync(20);
      expect(sent).toEqual([{ geometry: expect.objectContaining({ x: 20 }) }]);
      expect(frames).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("reports from a hidden page once it is shown, as an animation frame would", async () => {
    const page = new EventTarget() as EventTarget & { visibilityState: string };
    page.visibilityState = "hidden";
    vi.stubGlobal("document", page);
    try {
      const sent: unknown[] = [];
      const r = createGeometryReporter({
        invoke: async (_c, args) => {
          sent.push(args);
          return null;
        },
        read: () => ({ x: 10, y: 10, viewportWidth: 100, viewportHeight: 100, overlay: null }),
        onError: () => undefined,
        onGaveUp: () => undefined,
        timers,
      });
      r.request();
      r.request();
      await vi.advanceTimersByTimeAsync(1_000);
      expect(sent).toEqual([]);
      page.dispatchEvent(new Event("visibilitychange"));
      await vi.advanceTimersByTimeAsync(1_000);
      expect(sent).toEqual([]);
      page.visibilityState = "visible";
      page.dispatchEvent(new Event("visibilitychange"));
      await vi.advanceTimersByTimeAsync(20);
      expect(sent).toHaveLength(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("three failed reports in a row show the sync error once; a report like the last is skipped", async () => {
    const errors: string[] = [];
    let fail = true;
    const sent: unknown[] = [];
    const r = createGeometryReporter({
      invoke: async (_c, args) => {
        sent.push(args);
        if (fail) throw "no";
        return null;
      },
      read: () => ({ x: 10, y: 10, viewportWidth: 100, viewportHeight: 100, overlay: null }),
      onError: (t) => errors.push(t),
      onGaveUp: () => errors.push("diagnostic"),
      timers,
      frame: (fn) => fn(),
    });
    r.request();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(sent).toHaveLength(3);
    expect(errors).toEqual(["浮球位置同步失败，请退出后重新打开应用。", "diagnostic"]);
    fail = false;
    r.request();
    await vi.advanceTimersByTimeAsync(0);
    r.request();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(4);
    r.force();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(5);
  });
});
