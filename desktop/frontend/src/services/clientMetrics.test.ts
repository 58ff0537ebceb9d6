// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { recordingInvoke } from "./testInvoke";
import { classifyFontFamily, startClientMetricsReporter, takeClientMetrics } from "./clientMetrics";

afterEach(() => {
  document.body.innerHTML = "";
  document.documentElement.style.removeProperty("--panel-opacity");

  vi.useRealTimers();
});

describe("font family classes", () => {
  it.each<[string, string]>([
    ['"MiSans", sans-serif', "misans"],
    ['"Microsoft YaHei UI", "Microsoft YaHei", system-ui', "microsoft-yahei"],
    ["'microsoft yahei'", "microsoft-yahei"],
    ["system-ui, sans-serif", "system"],
    ["Segoe UI", "system"],
    ["-apple-system", "system"],
    ['"PingFang SC", sans-serif', "other"],
    ["", "other"],
  ])("%s", (family, expected) => {
    expect(classifyFontFamily(family)).toBe(expected);
  });
});

describe("snapshot", () => {
  it("samples a task title when one is shown, else the root", () => {
    expect(takeClientMetrics().sampleTarget).toBe("root");
    document.body.innerHTML =
      '<div class="task-card-content"><h2 style="font-family: \'PingFang SC\'; line-height: normal">报价</h2></div>';
    const metrics = takeClientMetrics();
    expect(metrics.sampleTarget).toBe("task-title");
    expect(metrics.fontFamily).toBe("other");
    expect(metrics.fontFaceCheck).toBeNull();
    expect(metrics.lineHeight).toBeNull();
    expect(metrics.uiState).toEqual({
      displayMode: null,
      docked: null,
      peekOut: null,
      dragging: null,
      expanded: null,
    });
  });

  // The opacity walk needs computed default opacities, which only a browser gives: the end-to-end
  // page checks it.
  it("reads the panel opacity and the display mode", () => {
    document.documentElement.style.setProperty("--panel-opacity", "0.8");
    document.body.innerHTML =
      '<div data-display-mode="workbench" style="opacity: 0.8"><div class="task-card-content" style="opacity: 0.5"><h2>报价</h2></div></div>';
    const metrics = takeClientMetrics();
    expect(metrics.configuredPanelOpacity).toBe(0.8);
    expect(metrics.uiState.displayMode).toBe("workbench");
  });

  it("reads the ball's state", () => {
    document.body.innerHTML =
      '<div class="ostrel-floating-ball docked-right dragging"></div><div class="ostrel-float-panel"></div>';
    expect(takeClientMetrics().uiState).toEqual({
      displayMode: null,
      docked: "right",
      peekOut: false,
      dragging: true,
      expanded: true,
    });
  });
});

describe("reporter", () => {
  it("reports start-up once, a sample once it appears, one report per resize burst, and nothing after stopping", async () => {
    vi.useFakeTimers();
    const { invoke, calls } = recordingInvoke();
    const reasons = () => calls.map((c) => (c.args.input as { reason: string }).reason);
    const stop = startClientMetricsReporter(invoke, "main");
    await vi.advanceTimersByTimeAsync(2000);
    expect(reasons()).toEqual(["startup"]);

    document.body.innerHTML = '<div class="task-card-content"><h2>报价</h2></div>';
    await vi.advanceTimersByTimeAsync(0);
    expect(reasons()).toEqual(["startup", "sample-ready"]);

    for (let i = 0; i < 10; i += 1) {
      window.dispatchEvent(new Event("resize"));
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(reasons()).toEqual(["startup", "sample-ready"]);
    await vi.advanceTimersByTimeAsync(4000);
    expect(reasons()).toEqual(["startup", "sample-ready", "viewport-change"]);

    stop();
    window.dispatchEvent(new Event("resize"));
    await vi.advanceTimersByTimeAsync(10000);
    expect(reasons()).toHaveLength(3);
    expect((calls[0].args.input as { surface: string }).surface).toBe("main");
  });

  it("sends no sample-ready when the first report already saw a title, and swallows failures", async () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div class="task-card-content"><h2>报价</h2></div>';
    const { invoke, calls } = recordingInvoke(() => Promise.reject("诊断状态不可用"));
    const stop = startClientMetricsReporter(invoke, "floating");
    await vi.advanceTimersByTimeAsync(2000);
    document.body.appendChild(document.createElement("p"));
    await vi.advanceTimersByTimeAsync(20000);
    expect(calls.map((c) => (c.args.input as { reason: string }).reason)).toEqual(["startup"]);
    stop();
  });
});
