// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MascotFigure, type MascotFigureProps } from "./MascotFigure";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const render = (props: MascotFigureProps) => act(() => root.render(<MascotFigure {...props} />));
const span = () => host.querySelector("span.ostrel-vindra") as HTMLSpanElement;

describe("MascotFigure", () => {
  it("publishes the engine and its data on the page", () => {
    render({ stateId: "03" });
    const g = globalThis as unknown as Record<string, { version?: string; CORE?: number; length?: number }>;
    expect(g.VINDRA.version).toBe("0.9.4");
    expect(g.VINDRA_GEOMETRY.CORE).toBe(114.27);
    expect(g.VINDRA_SEEDS.length).toBe(27);
    expect(g.VINDRA_TAGS.length).toBe(4);
  });

  const nextFrame = () =>
    act(
      () =>
        new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))),
    );

  it("shows one figure in a span that carries the state, and follows the props", async () => {
    render({ stateId: "04", label: "奎芭待办浮球", outlineColor: "#ff8800", sketch: true });
    await nextFrame();
    expect(span().className).toBe("ostrel-vindra is-sketch");
    expect(span().dataset.state).toBe("04");
    expect(span().getAttribute("aria-hidden")).toBe("true");
    expect(span().style.getPropertyValue("--sketch-ink")).toBe("#ff8800");
    expect(span().querySelectorAll("svg")).toHaveLength(1);
    expect(span().querySelector("svg")!.getAttribute("aria-label")).toBe("奎芭待办浮球");
    expect(span().querySelector(".vd-body")!.getAttribute("fill")).toBe("none");

    render({ stateId: "04", label: "奎芭待办浮球" });
    await nextFrame();
    expect(span().querySelector(".vd-body")!.getAttribute("fill")).toMatch(/^url/);

    render({ stateId: "20", label: "奎芭正在提醒你", facing: "left" });
    await nextFrame();
    expect(span().dataset.state).toBe("20");
    expect(span().className).toBe("ostrel-vindra");
    expect(span().querySelector("svg")!.getAttribute("aria-label")).toBe("奎芭正在提醒你");
    expect(span().querySelector("svg > g")!.getAttribute("transform")).toContain("scale(-1, 1)");
    expect(span().querySelectorAll("svg")).toHaveLength(1);
  });

  it("makes a new figure when keepAwake changes and removes it when unmounted", () => {
    render({ stateId: "03" });
    const first = span().querySelector("svg");
    render({ stateId: "03", keepAwake: true });
    expect(span().querySelector("svg")).not.toBe(first);
    expect(span().querySelectorAll("svg")).toHaveLength(1);
    act(() => root.render(<div />));
    expect(host.querySelector("svg")).toBeNull();
  });
});
