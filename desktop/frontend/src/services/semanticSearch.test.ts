import { describe, expect, it } from "vitest";
import {
  FALLBACK_SEMANTIC_STATUS,
  createSemanticReadiness,
  createSemanticSearch,
  createSemanticStatusService,
  normaliseSemanticStatus,
} from "./semanticSearch";
import { recordingInvoke } from "./testInvoke";

const DISABLED = "按意思搜索暂时停用，请使用普通关键词搜索";

describe("normaliseSemanticStatus", () => {
  it.each<[unknown, object]>([
    [null, FALLBACK_SEMANTIC_STATUS],
    ["ready", FALLBACK_SEMANTIC_STATUS],
    [
      { prepareState: "busy", modelReady: true },
      { phase: "ready", reason: null, modelReady: true },
    ],
    [
      { prepareState: "failed", prepareReason: 5 },
      { phase: "failed", reason: null, modelReady: false },
    ],
    [
      {
        available: false,
        modelReady: false,
        engineLoaded: false,
        prepareState: "failed",
        prepareReason: DISABLED,
      },
      { phase: "failed", reason: DISABLED, modelReady: false },
    ],
    [
      { prepareState: "preparing", modelReady: "yes" },
      { phase: "preparing", reason: null, modelReady: false },
    ],
    [{}, { phase: "none", reason: null, modelReady: false }],
  ])("%j", (input, expected) => {
    expect(normaliseSemanticStatus(input)).toEqual(expected);
  });
});

describe("SemanticSearch", () => {
  it("maps hits and guesses, and treats a missing result as empty", async () => {
    const answers: unknown[] = [
      { fieldHits: ["a", "b"], guesses: [{ taskId: "c" }, { taskId: "c" }] },
      { fieldHits: ["a"] },
      null,
    ];
    const { invoke, calls } = recordingInvoke(() => answers.shift());
    const search = createSemanticSearch(invoke);
    await expect(search("报价")).resolves.toEqual({ fieldIds: ["a", "b"], guessIds: ["c", "c"] });
    await expect(search("报价")).resolves.toEqual({ fieldIds: ["a"], guessIds: [] });
    await expect(search("报价")).resolves.toEqual({ fieldIds: [], guessIds: [] });
    expect(calls[0]).toEqual({ command: "larkwell_semantic_search", args: { query: "报价" } });
  });

  it("passes the back end's refusal through unchanged", async () => {
    const search = createSemanticSearch(recordingInvoke(() => Promise.reject(DISABLED)).invoke);
    await expect(search("x")).rejects.toBe(DISABLED);
  });
});

describe("readiness and status never reject", () => {
  it("falls back on failures, and prepare falls back to read", async () => {
    const { invoke, calls } = recordingInvoke((command) =>
      command === "larkwell_semantic_prepare"
        ? Promise.reject("x")
        : { prepareState: "ready", modelReady: true },
    );
    await expect(createSemanticStatusService(invoke).prepare()).resolves.toEqual({
      phase: "ready",
      reason: null,
      modelReady: true,
    });
    expect(calls.map((c) => c.command)).toEqual(["larkwell_semantic_prepare", "larkwell_semantic_status"]);

    const broken = recordingInvoke(() => Promise.reject("x")).invoke;
    await expect(createSemanticStatusService(broken).read()).resolves.toEqual(FALLBACK_SEMANTIC_STATUS);
    await expect(createSemanticStatusService(broken).prepare()).resolves.toEqual(FALLBACK_SEMANTIC_STATUS);
    await expect(createSemanticReadiness(broken)()).resolves.toBe(false);
    await expect(createSemanticReadiness(recordingInvoke(() => ({ modelReady: 1 })).invoke)()).resolves.toBe(
      false,
    );
    await expect(
      createSemanticReadiness(recordingInvoke(() => ({ modelReady: true })).invoke)(),
    ).resolves.toBe(true);
  });
});
