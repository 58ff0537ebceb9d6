// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  applyPanelPalette,
  classicBallStyle,
  panelPaletteChoices,
  resolvePanelPalette,
  resolveSketchPalette,
  sketchPaletteChoices,
} from "./palettes";

const PALETTE_PROPERTIES = ["light", "dark"].flatMap((scheme) => [
  `--frame-bg-${scheme}`,
  ...["accent", "hover", "soft", "contrast"].map((role) => `--theme-${role}-${scheme}`),
]);

describe("resolving", () => {
  it.each<[unknown, string]>([
    ["pink", "pink"],
    ["mint", "default"],
    ["", "default"],
    [undefined, "default"],
    [null, "default"],
  ])("panel %j", (id, expected) => {
    expect(resolvePanelPalette(id).id).toBe(expected);
  });

  it.each<[unknown, string]>([
    ["orange", "orange"],
    ["purple", "blue"],
    [undefined, "blue"],
  ])("sketch %j", (id, expected) => {
    expect(resolveSketchPalette(id).id).toBe(expected);
  });
});

describe("applyPanelPalette", () => {
  it("writes all ten properties for a palette and removes them for default", () => {
    const root = document.createElement("div");
    applyPanelPalette(root, "blue");
    expect(root.dataset.panelPalette).toBe("blue");
    expect(PALETTE_PROPERTIES.map((name) => root.style.getPropertyValue(name))).toEqual([
      "#eaf1fa",
      "#426b9b",
      "#385c85",
      "#eef3f9",
      "#ffffff",
      "#252d38",
      "#a6bfdf",
      "#b8cce6",
      "#283544",
      "#1f242a",
    ]);
    root.style.setProperty("--unrelated", "1");
    applyPanelPalette(root, "default");
    expect(root.dataset.panelPalette).toBe("default");
    expect(PALETTE_PROPERTIES.filter((name) => root.style.getPropertyValue(name) !== "")).toEqual([]);
    expect(root.style.getPropertyValue("--unrelated")).toBe("1");
  });

  it("writes an unknown id as default", () => {
    const root = document.createElement("div");
    applyPanelPalette(root, "sage");
    applyPanelPalette(root, "mint");
    expect(root.dataset.panelPalette).toBe("default");
    expect(root.style.getPropertyValue("--theme-accent-light")).toBe("");
  });
});

describe("ball colours and choosers", () => {
  it("gives the classic ball its colours, or nothing so that the fallbacks show", () => {
    expect(classicBallStyle("apricot")).toEqual({
      "--classic-ball-start": "#f5f2eb",
      "--classic-ball-end": "#dedbd4",
      "--ball-ink": "#252525",
    });
    expect(classicBallStyle("default")).toEqual({});
    expect(classicBallStyle("mint")).toEqual({});
  });

  it("labels and paints the panel and ball choosers", () => {
    const panel = panelPaletteChoices();
    const ball = panelPaletteChoices(true);
    expect(panel.map((c) => c.id)).toEqual(["default", "blue", "apricot", "pink", "sage"]);
    expect(panel.find((c) => c.id === "apricot")?.label).toBe("暖杏");
    expect(ball.find((c) => c.id === "apricot")?.label).toBe("米白");
    expect(panel[0]).toEqual({
      id: "default",
      label: "默认",
      title: "默认（恢复原色）",
      color: "#e4e4e4",
      ink: "#242424",
    });
    expect(ball[0]).toMatchObject({ color: "#5578e4", ink: "#fff" });
    expect(ball.find((c) => c.id === "pink")).toMatchObject({ color: "#eedce3", ink: "#393039" });
    expect(panel.filter((c) => c.title !== undefined)).toHaveLength(1);
    expect(sketchPaletteChoices().map((c) => c.label)).toEqual(["黑", "白", "奎芭蓝", "橙", "绿"]);
  });
});
