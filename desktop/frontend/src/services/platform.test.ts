import { describe, expect, it, vi } from "vitest";
import {
  createPlatform,
  EVENTS_RESUMED_EVENT,
  labelFromSearch,
  takeHeadlessToken,
  type PlatformEnvironment,
} from "./platform";

type Sent = { url: string; init: RequestInit };

function fakeFetch(status: number, body: string, sent: Sent[]): typeof fetch {
  return (async (url: string, init: RequestInit) => {
    sent.push({ url, init });
    return new Response(body, { status });
  }) as unknown as typeof fetch;
}

// Just enough of EventSource: listeners by type, driven by the test.
class FakeEventSource {
  readyState = 0;
  private readonly handlers = new Map<string, Array<(e: unknown) => void>>();
  constructor(readonly url: string) {}
  addEventListener(type: string, handler: (e: unknown) => void) {
    const list = this.handlers.get(type) ?? [];
    list.push(handler);
    this.handlers.set(type, list);
  }
  fire(type: string, event: unknown = {}) {
    for (const h of this.handlers.get(type) ?? []) h(event);
  }
}

function headless(overrides: Partial<PlatformEnvironment> = {}): PlatformEnvironment {
  return { search: "?window=floating", headless: true, ...overrides };
}

// A headless platform whose event streams the test drives.
function withStreams() {
  const sources: FakeEventSource[] = [];
  const p = createPlatform(
    headless({
      fetch: fakeFetch(200, "null", []),
      createEventSource: (url) => {
        const es = new FakeEventSource(url);
        sources.push(es);
        return es as unknown as EventSource;
      },
    }),
  );
  return { p, sources };
}

describe("window label", () => {
  it.each([
    ["", "main"],
    ["?window=", "main"],
    ["?window=floating", "floating"],
    ["?window=selection-card&x=1", "selection-card"],
    ["?window=floating-preview", "floating-preview"],
  ])("%s gives %s", (search, label) => {
    expect(labelFromSearch(search)).toBe(label);
  });

  it("takes the desktop host's label over the address", () => {
    const p = createPlatform({
      search: "?window=floating",
      headless: false,
      marker: { kind: "desktop", label: "main" },
      messageHandler: { postMessage: async () => ({ ok: true, value: null }) },
    });
    expect(p.kind).toBe("desktop");
    expect(p.windowLabel).toBe("main");
  });
});

describe("headless host commands", () => {
  it("posts the arguments with the window label and resolves the JSON result", async () => {
    const sent: Sent[] = [];
    const p = createPlatform(headless({ fetch: fakeFetch(200, '{"a":1}', sent) }));
    await expect(
      p.invoke("larkwell_update_task", { id: "x", skipped: undefined, cleared: null }),
    ).resolves.toEqual({
      a: 1,
    });
    expect(sent[0].url).toBe("/ipc/larkwell_update_task");
    expect(sent[0].init.method).toBe("POST");
    expect((sent[0].init.headers as Record<string, string>)["X-Larkwell-Window"]).toBe("floating");
    expect(sent[0].init.body).toBe('{"id":"x","cleared":null}');
  });

  it.each([
    [422, '"任务已更新，请关闭后重试"', "任务已更新，请关闭后重试"],
    [422, '{"message":"m","retryable":true}', { message: "m", retryable: true }],
    [404, '"command larkwell_nope not found"', "command larkwell_nope not found"],
    [502, "bad gateway", "bad gateway"],
    [500, "", "HTTP 500"],
  ])("status %i rejects with the answer's value", async (status, body, expected) => {
    const p = createPlatform(headless({ fetch: fakeFetch(status, body, []) }));
    await expect(p.invoke("larkwell_x")).rejects.toEqual(expected);
  });

  it("names framework operations with their prefix", async () => {
    const sent: Sent[] = [];
    const p = createPlatform(headless({ fetch: fakeFetch(200, "null", sent) }));
    await p.currentWindow.setSize({ width: 300, height: 200 });
    await p.emitTo("floating", "larkwell-editor-task", { taskId: null });
    expect(sent.map((s) => [s.url, s.init.body])).toEqual([
      ["/ipc/framework%3Awindow.set_size", '{"width":300,"height":200}'],
      [
        "/ipc/framework%3Aevent.emit_to",
        '{"target":"floating","event":"larkwell-editor-task","payload":{"taskId":null}}',
      ],
    ]);
  });
});

describe("headless host events", () => {
  it("opens one stream for the window and fans events out to listeners", async () => {
    const { p, sources } = withStreams();
    const seen: unknown[] = [];
    const first = p.listen("larkwell-data-changed", (e) => seen.push(["a", e.payload]));
    sources[0].fire("open");
    const unlistenA = await first;
    await p.listen("larkwell-data-changed", (e) => seen.push(["b", e.payload]));
    expect(sources).toHaveLength(1);
    expect(sources[0].url).toBe("/events?window=floating");

    sources[0].fire("larkwell-data-changed", { data: "null" });
    unlistenA();
    sources[0].fire("larkwell-data-changed", { data: '{"x":2}' });
    expect(seen).toEqual([
      ["a", null],
      ["b", null],
      ["b", { x: 2 }],
    ]);
  });

  it("tells its listeners when the stream comes back after a break, not when it first opens", async () => {
    const { p, sources } = withStreams();
    let resumed = 0;
    const listening = p.listen(EVENTS_RESUMED_EVENT, () => (resumed += 1));
    sources[0].fire("open");
    await listening;
    expect(resumed).toBe(0);
    sources[0].fire("error");
    sources[0].fire("open");
    expect(resumed).toBe(1);
  });

  it("rejects a listen whose stream the host refuses", async () => {
    const sources: FakeEventSource[] = [];
    const p = createPlatform(
      headless({
        createEventSource: (url) => {
          const es = new FakeEventSource(url);
          sources.push(es);
          return es as unknown as EventSource;
        },
        fetch: fakeFetch(200, "null", []),
      }),
    );
    const pending = p.listen("x", () => {});
    sources[0].readyState = 2;
    sources[0].fire("error");
    await expect(pending).rejects.toThrow("event stream refused");
  });

  it("delivers nothing to a listener that targets another window", async () => {
    const create = vi.fn();
    const p = createPlatform(headless({ fetch: fakeFetch(200, "null", []), createEventSource: create }));
    const unlisten = await p.listen("x", () => {}, { target: "main" });
    unlisten();
    expect(create).not.toHaveBeenCalled();
  });
});

describe("desktop host", () => {
  it("answers through the message handler and delivers events through the marker", async () => {
    const messages: unknown[] = [];
    const marker: { kind: "desktop"; label: string; deliver?: (e: string, p: unknown) => void } = {
      kind: "desktop",
      label: "main",
    };
    const p = createPlatform({
      search: "",
      headless: false,
      marker,
      messageHandler: {
        postMessage: async (m) => {
          messages.push(m);
          const command = (m as { command: string }).command;
          // The host answers with the reply's JSON text.
          if (command === "larkwell_garbled") return "{not json";
          return JSON.stringify(
            command === "larkwell_fail" ? { ok: false, error: "不行" } : { ok: true, value: 7 },
          );
        },
      },
    });
    await expect(p.invoke("larkwell_x", { a: 1 })).resolves.toBe(7);
    await expect(p.invoke("larkwell_fail")).rejects.toBe("不行");
    await expect(p.invoke("larkwell_garbled")).rejects.toBe("invalid reply from the host");
    const seen: unknown[] = [];
    await p.listen("larkwell-open", (e) => seen.push(e.payload));
    marker.deliver?.("larkwell-open", { taskId: "t" });
    expect(seen).toEqual([{ taskId: "t" }]);
    expect(messages[3]).toEqual({ command: "framework:event.listen", args: { event: "larkwell-open" } });
  });

  it("fetches a large answer from the path its reply names", async () => {
    const fetched: string[] = [];
    const p = createPlatform({
      search: "",
      headless: false,
      marker: { kind: "desktop", label: "main" },
      messageHandler: { postMessage: async () => "@/.answers/0f3a" },
      fetch: (async (path: string) => {
        fetched.push(path);
        return new Response(JSON.stringify({ ok: true, value: ["回款跟进"] }));
      }) as typeof fetch,
    });
    await expect(p.invoke("larkwell_list_tasks")).resolves.toEqual(["回款跟进"]);
    expect(fetched).toEqual(["/.answers/0f3a"]);
  });
});

describe("outside any host", () => {
  it("rejects commands", async () => {
    const p = createPlatform({ search: "", headless: false });
    expect(p.kind).toBe("none");
    await expect(p.invoke("larkwell_list_tasks")).rejects.toBe("Larkwell host is not available");
  });
});

describe("headless host token", () => {
  function memoryStorage(): Storage {
    const items = new Map<string, string>();
    return {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
      removeItem: (k: string) => void items.delete(k),
      clear: () => items.clear(),
      key: () => null,
      get length() {
        return items.size;
      },
    } as Storage;
  }
  function page(search: string) {
    const replaced: string[] = [];
    const location = { search, pathname: "/", hash: "" } as Location;
    const history = {
      state: null,
      replaceState: (_s: unknown, _t: string, url: string) => void replaced.push(url),
    } as unknown as History;
    return { location, history, replaced };
  }

  it("keeps the token of the address for this origin and takes it out of the address", () => {
    const storage = memoryStorage();
    const first = page("?window=floating&token=abc");
    expect(takeHeadlessToken(first.location, storage, first.history)).toBe("abc");
    expect(first.replaced).toEqual(["/?window=floating"]);
    // A reload has no token in its address: the kept one serves.
    const reload = page("?window=floating");
    expect(takeHeadlessToken(reload.location, storage, reload.history)).toBe("abc");
    expect(reload.replaced).toEqual([]);
    expect(takeHeadlessToken(page("").location, memoryStorage(), page("").history)).toBeUndefined();
  });

  it("sends the token with every command and on the event stream, never as a cookie", async () => {
    const sent: Sent[] = [];
    const sources: FakeEventSource[] = [];
    const p = createPlatform(
      headless({
        token: "t 1",
        fetch: fakeFetch(200, "null", sent),
        createEventSource: (url) => {
          const es = new FakeEventSource(url);
          sources.push(es);
          return es as unknown as EventSource;
        },
      }),
    );
    await p.invoke("larkwell_x");
    expect((sent[0].init.headers as Record<string, string>).Authorization).toBe("Bearer t 1");
    expect(sent[0].init.credentials).toBe("omit");
    const listening = p.listen("larkwell-data-changed", () => {});
    sources[0].fire("open");
    await listening;
    expect(sources[0].url).toBe("/events?window=floating&token=t%201");
  });
});
