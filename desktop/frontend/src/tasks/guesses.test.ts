import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SemanticSearchResult } from "../services/semanticSearch";
import {
  createGuessController,
  fieldHits,
  guessHits,
  modelNote,
  modelPhaseHint,
  readGuessSwitch,
  searchNote,
  writeGuessSwitch,
} from "./guesses";
import { makeTask } from "./taskFixtures";

describe("guess switch", () => {
  it.each([
    [null, true],
    ["1", true],
    ["0", false],
    ["yes", true],
  ])("stored %s reads as %s", (stored, on) => {
    const storage = new Map<string, string>();
    if (stored !== null) storage.set("larkwell-search-guess-enabled", stored);
    expect(readGuessSwitch({ getItem: (key) => storage.get(key) ?? null })).toBe(on);
  });

  it("reads as on when storage throws and ignores failed writes", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
    };
    expect(readGuessSwitch(broken)).toBe(true);
    expect(() => writeGuessSwitch(false, broken)).not.toThrow();
  });
});

describe("guess controller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function deferred() {
    const calls: {
      query: string;
      resolve: (r: SemanticSearchResult) => void;
      reject: (e: unknown) => void;
    }[] = [];
    const request = (query: string) =>
      new Promise<SemanticSearchResult>((resolve, reject) => calls.push({ query, resolve, reject }));
    return { calls, request };
  }

  it("asks once, for the last text, after typing pauses", async () => {
    const { calls, request } = deferred();
    const controller = createGuessController(request);
    controller.setEnabled(true);
    controller.onQuery("abc");
    await vi.advanceTimersByTimeAsync(100);
    controller.onQuery(" abcd ");
    expect(controller.getSnapshot()).toMatchObject({ phase: "searching", query: "abcd" });
    await vi.advanceTimersByTimeAsync(179);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => c.query)).toEqual(["abcd"]);
    calls[0].resolve({ fieldIds: ["a"], guessIds: ["b"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.getSnapshot()).toEqual({
      phase: "settled",
      query: "abcd",
      fieldIds: ["a"],
      guessIds: ["b"],
    });
  });

  it.each([
    ["the text was cleared", (c: ReturnType<typeof createGuessController>) => c.onQuery("")],
    ["a newer text came", (c: ReturnType<typeof createGuessController>) => c.onQuery("other")],
    ["guesses were switched off", (c: ReturnType<typeof createGuessController>) => c.setEnabled(false)],
    ["the controller was disposed", (c: ReturnType<typeof createGuessController>) => c.dispose()],
  ])("drops an answer that arrives after %s", async (_name, change) => {
    const { calls, request } = deferred();
    const controller = createGuessController(request);
    controller.setEnabled(true);
    controller.onQuery("abc");
    await vi.advanceTimersByTimeAsync(180);
    change(controller);
    calls[0].resolve({ fieldIds: ["x"], guessIds: ["y"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.fieldIds).toEqual([]);
    expect(controller.guessIds).toEqual([]);
    expect(controller.query).not.toBe("abc");
  });

  it("settles with nothing when the search fails, and stays idle while disabled", async () => {
    const { calls, request } = deferred();
    const controller = createGuessController(request);
    const seen: string[] = [];
    controller.subscribe(() => seen.push(controller.phase));
    controller.onQuery("abc");
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toHaveLength(0);
    expect(controller.phase).toBe("idle");
    controller.setEnabled(true);
    controller.onQuery("abc");
    await vi.advanceTimersByTimeAsync(180);
    calls[0].reject(new Error("off"));
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.getSnapshot()).toEqual({ phase: "settled", query: "abc", fieldIds: [], guessIds: [] });
    expect(seen).toEqual(["idle", "idle", "searching", "settled"]);
  });
});

describe("extra cards", () => {
  const tasks = [
    makeTask({ id: "t1", title: "季度报价", category: "工作" }),
    makeTask({ id: "t2", title: "合同审核", category: "生活" }),
    makeTask({ id: "t3", title: "样品寄送", category: "工作" }),
    makeTask({ id: "t4", title: "发票", category: " 工作 " }),
  ];
  const pool = new Map(tasks.map((task) => [task.id, task]));

  it.each([
    [
      "skips repeats, visible and unknown ids",
      ["t1", "t1", "gone", "t2", "t3"],
      new Set(["t2"]),
      "all",
      ["t1", "t3"],
    ],
    ["keeps the chosen category by key", ["t1", "t2", "t4"], new Set<string>(), "工作", ["t1", "t4"]],
  ])("field hits %s", (_name, hitIds, visibleIds, categoryFilter, expected) => {
    expect(fieldHits({ hitIds, pool, visibleIds, categoryFilter }).map((t) => t.id)).toEqual(expected);
  });

  it("takes at most six field hits and three guesses", () => {
    const many = Array.from({ length: 10 }, (_, i) => makeTask({ id: `m${i}`, title: `条目${i}` }));
    const bigPool = new Map(many.map((task) => [task.id, task]));
    const hitIds = many.map((t) => t.id);
    expect(fieldHits({ hitIds, pool: bigPool, visibleIds: new Set(), categoryFilter: "all" })).toHaveLength(
      6,
    );
    expect(
      guessHits({ hitIds, pool: bigPool, visibleIds: new Set(), categoryFilter: "all", query: "报价" }),
    ).toHaveLength(3);
  });

  it("leaves out a guess that the plain search finds", () => {
    const hits = guessHits({
      hitIds: ["t1", "t2", "t3"],
      pool,
      visibleIds: new Set(),
      categoryFilter: "all",
      query: "jdbj",
    });
    expect(hits.map((t) => t.id)).toEqual(["t2", "t3"]);
  });
});

describe("notes", () => {
  it.each([
    [{ phase: "idle", guessCount: 2, literalCount: 0, conditionLabel: null }, null],
    [{ phase: "searching", guessCount: 0, literalCount: 0, conditionLabel: null }, "奎芭在帮你找…"],
    [
      { phase: "settled", guessCount: 1, literalCount: 0, conditionLabel: "标了加急还没做完" },
      "奎芭按「标了加急还没做完」帮你找，也猜了几条但不一定对…",
    ],
    [
      { phase: "settled", guessCount: 0, literalCount: 3, conditionLabel: "标了加急还没做完" },
      "奎芭按「标了加急还没做完」帮你找",
    ],
    [{ phase: "settled", guessCount: 2, literalCount: 0, conditionLabel: null }, "这几条是奎芭猜的…"],
    [{ phase: "settled", guessCount: 2, literalCount: 1, conditionLabel: null }, "奎芭也找出几条但不一定对…"],
    [{ phase: "settled", guessCount: 0, literalCount: 0, conditionLabel: null }, "奎芭翻了一圈都没找到…"],
    [{ phase: "settled", guessCount: 0, literalCount: 4, conditionLabel: null }, null],
  ] as const)("search note for %o", (input, text) => {
    expect(searchNote(input)?.text ?? null).toBe(text);
  });

  it.each([
    [
      { allowed: true, switchOn: true, query: "报价", modelReady: false, phase: "preparing" },
      "奎芭正在装脑子大概 35 兆",
    ],
    [
      { allowed: true, switchOn: true, query: "报价", modelReady: false, phase: "failed" },
      "这次没装上 联网后重启会再试",
    ],
    [{ allowed: true, switchOn: true, query: "报价", modelReady: false, phase: "none" }, null],
    [{ allowed: true, switchOn: false, query: "报价", modelReady: false, phase: "failed" }, null],
    [{ allowed: false, switchOn: true, query: "报价", modelReady: false, phase: "failed" }, null],
    [{ allowed: true, switchOn: true, query: "  ", modelReady: false, phase: "failed" }, null],
  ] as const)("model note for %o", (input, text) => {
    expect(modelNote(input)?.text ?? null).toBe(text);
  });

  it.each([
    ["preparing", "奎芭正在装脑子大概 35 兆"],
    ["failed", "脑子还没装上 联网后重启 Larkwell 会再试一次"],
    ["ready", null],
    ["none", null],
  ] as const)("phase hint for %s", (phase, text) => {
    expect(modelPhaseHint(phase)).toBe(text);
  });
});
