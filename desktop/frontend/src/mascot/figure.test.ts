// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFigure, KEPT_PAINT_LINE, VIEW_MIN, VIEW_SIZE, type Facing } from "./figure";
import type { LetterMode } from "./letters";
import { CORE } from "./geometry";
import { createRegistry } from "./registry";
import { MascotRuntime } from "./runtime";
import { completedSeeds } from "./seeds";

const registry = createRegistry();
for (const seed of completedSeeds()) registry.define(seed);

function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// The markup as it paints: without the figure's own id, which differs from figure to figure, and
// without where a hidden eye or a letter that cannot be seen would be (it keeps its last place).
function markup(svg: SVGSVGElement): string {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  for (const node of copy.querySelectorAll('[visibility="hidden"], .vd-zzz[opacity="0"]')) {
    node.removeAttribute("transform");
    node.removeAttribute("font-size");
  }
  return copy.outerHTML.replace(/vd\d+-/g, "vd-");
}

afterEach(() => {
  document.body.innerHTML = "";
});

// A browser keeps a node's transform and a polygon's points as lists of numbers that the figure
// sets in place, and writes them back into the attribute; jsdom has neither. These lists do the
// same, and remember every number set, whether it was the one drawn before or not.
interface ListWrite {
  node: string;
  moved: boolean;
}
function installLists(writes: ListWrite[]) {
  const proto = window.SVGElement.prototype as unknown as Record<string, unknown>;
  const made = new WeakMap<Element, unknown>();
  const madePoints = new WeakMap<Element, unknown>();
  const put = (node: Element, before: number[], after: number[]) =>
    writes.push({
      node: node.getAttribute("class") ?? node.tagName,
      moved: before.some((v, i) => !Object.is(v, after[i])),
    });
  Object.defineProperty(proto, "transform", {
    configurable: true,
    get(this: Element) {
      if (this.tagName !== "g" && this.tagName !== "polygon" && this.tagName !== "path") return undefined;
      if (!made.has(this)) {
        const steps = [
          ...(this.getAttribute("transform") ?? "").matchAll(/(translate|rotate|scale)\(([^)]*)\)/g),
        ].map(([, kind, args]) => ({ kind, values: args.split(",").map(Number) }));
        const sync = () =>
          this.setAttribute(
            "transform",
            steps.map((step) => `${step.kind}(${step.values.join(", ")})`).join(" "),
          );
        const set = (step: (typeof steps)[number], values: number[]) => {
          const next = step.values.length === 1 && values[0] === values[1] ? [values[0]] : values;
          put(this, step.values, next);
          step.values = next;
          sync();
        };
        const items = steps.map((step) => ({
          setTranslate: (x: number, y: number) => set(step, [x, y]),
          setRotate: (a: number) => set(step, [a]),
          setScale: (x: number, y: number) => set(step, [x, y]),
        }));
        made.set(this, { baseVal: { numberOfItems: items.length, getItem: (i: number) => items[i] } });
      }
      return made.get(this);
    },
  });
  Object.defineProperty(proto, "points", {
    configurable: true,
    get(this: Element) {
      if (this.tagName !== "polygon") return undefined;
      const node = this;
      // Read again from the attribute whenever it was written as a text.
      let synced: string | null = null;
      let points: number[][] = [];
      const fresh = () => {
        const text = node.getAttribute("points") ?? "";
        if (text !== synced) {
          points = text.split(" ").map((pair) => pair.split(",").map(Number));
          synced = text;
        }
      };
      const sync = () => {
        synced = points.map((point) => point.join(",")).join(" ");
        node.setAttribute("points", synced);
      };
      const coordinate = (i: number, axis: number) => ({
        get: () => points[i][axis],
        set: (v: number) => {
          put(node, [points[i][axis]], [v]);
          points[i][axis] = v;
          sync();
        },
      });
      if (!madePoints.has(node)) {
        madePoints.set(node, {
          get numberOfItems() {
            fresh();
            return points.length;
          },
          getItem(i: number) {
            fresh();
            const x = coordinate(i, 0);
            const y = coordinate(i, 1);
            return {
              get x() {
                return x.get();
              },
              set x(v: number) {
                x.set(v);
              },
              get y() {
                return y.get();
              },
              set y(v: number) {
                y.set(v);
              },
            };
          },
        });
      }
      return madePoints.get(node);
    },
  });
  return () => {
    delete proto.transform;
    delete proto.points;
  };
}

// A figure that has drawn every frame before skips what has not changed; one made for the frame
// alone draws everything. Both must leave the same markup at every frame: morphs between outlines
// (also cut short), blinks, hops, twirls, the sleep letters, the sketch skin, a colour and facing.
const RUNS = [
  ["at rest, switching states and outlines", "03", null, ["04", "21", "05", "03"]],
  ["asleep, with letters", "01", null, ["01"]],
  ["facing left, sketched and coloured", "21", "left", ["04", "02"]],
] as const;

describe("a figure drawing frame after frame", () => {
  it.each(RUNS)("draws the same as a fresh figure: %s", (_name, first, facing: Facing | null, visits) => {
    drawsAsFresh(first, facing, visits);
  });
});

describe("a figure drawing into the page's lists", () => {
  const writes: ListWrite[] = [];
  let remove: () => void = () => undefined;
  beforeEach(() => {
    writes.length = 0;
    remove = installLists(writes);
  });
  afterEach(() => remove());

  // The body's and the eyes' transforms and the eyes' points are set in place, and only where a
  // number moved: every number set is another change for the page to take in.
  it.each(RUNS)(
    "draws the same and sets only numbers that moved: %s",
    (_name, first, facing: Facing | null, visits) => {
      drawsAsFresh(first, facing, visits);
      const kinds = new Set(writes.map((w) => w.node));
      expect([...kinds].sort()).toEqual(expect.arrayContaining(["g", "vd-eye"]));
      expect(writes.filter((w) => !w.moved)).toEqual([]);
    },
  );
});

function drawsAsFresh(first: string, facing: Facing | null, visits: readonly string[]) {
  const runtime = new MascotRuntime(registry.get(first)!, {
    random: seeded(3),
    color: null,
    eyeColor: "#FFFFFF",
  });
  const warmHost = document.createElement("div");
  document.body.appendChild(warmHost);
  const warm = createFigure(warmHost, { lookup: registry.get, state: first, facing });
  let t = 1000;
  runtime.enter(registry.get(first)!, t, false);
  let compared = 0;
  for (let frame = 0; frame < 240; frame++) {
    t += frame % 7 === 0 ? 33 : 1000 / 60;
    if (frame % 40 === 39) {
      const id = visits[Math.floor(frame / 40) % visits.length];
      runtime.enter(registry.get(id)!, t, true);
      warm.applyMirror(id);
    }
    if (frame === 50) runtime.hop(t);
    if (frame === 100) runtime.twirl(1, -1);
    if (frame === 130) runtime.blink(t);
    if (frame === 150 && facing) {
      runtime.sketch = 1;
      runtime.color = "#E05C5A";
    }
    if (frame === 210) {
      runtime.sketch = 0;
      runtime.color = null;
    }
    const pose = runtime.frame(t);
    warm.applyPose(pose, t);
    const coldHost = document.createElement("div");
    const cold = createFigure(coldHost, { lookup: registry.get, state: runtime.def.id, facing });
    cold.applyPose(pose, t);
    expect(markup(warm.svg), `frame ${frame}`).toBe(markup(cold.svg));
    cold.destroy();
    compared += 1;
  }
  expect(compared).toBe(240);
}

// Where the screen keeps what the page painted, the figure's frames repaint only the box the
// figure is drawn in, and the shadow lies beneath it in a box no frame touches; where the screen
// shows only what is painted at least half opaque the shadow is not drawn.
describe("the shadow on each screen", () => {
  const cut = (KEPT_PAINT_LINE - VIEW_MIN) / VIEW_SIZE;
  const share = (value: string) => parseFloat(value) / 100;
  const fresh = (letters: LetterMode) => {
    const host = document.createElement("div");
    const figure = createFigure(host, { lookup: registry.get, letters });
    return { host, figure };
  };

  it.each([
    ["created so", (letters: LetterMode) => fresh(letters)],
    [
      "switched to from floating letters",
      (letters: LetterMode) => {
        const made = fresh("float");
        made.figure.setLetters(letters);
        return made;
      },
    ],
    [
      "switched to from the other kept-paint screen",
      (letters: LetterMode) => {
        const made = fresh(letters === "still" ? "solid" : "still");
        made.figure.setLetters(letters);
        return made;
      },
    ],
  ])("%s", (_, make) => {
    const float = fresh("float");
    const shadowOf = (host: Element) => host.querySelector(".vd-shadow")!;
    // Floating letters: the shadow drawn in the view, before the figure.
    expect([...float.host.children]).toEqual([float.figure.svg]);
    expect(shadowOf(float.host).parentNode).toBe(float.figure.svg);
    expect(shadowOf(float.host).nextElementSibling?.tagName).toBe("g");

    const still = make("still");
    const [figureBox, shadowBox] = [...still.host.children] as HTMLElement[];
    expect(still.host.children).toHaveLength(2);
    expect(figureBox.contains(still.figure.svg)).toBe(true);
    expect(shadowBox.contains(shadowOf(still.host))).toBe(true);
    expect(shadowOf(still.host).hasAttribute("display")).toBe(false);
    // Both boxes clip what is drawn in them and meet at the line; the figure's view keeps the
    // container's size and the shadow's view lies over it.
    for (const box of [figureBox, shadowBox]) expect(box.style.overflow).toBe("hidden");
    expect(share(figureBox.style.top)).toBe(0);
    expect(share(figureBox.style.height)).toBeCloseTo(cut, 6);
    expect(share(shadowBox.style.top)).toBeCloseTo(cut, 6);
    expect(share(shadowBox.style.height)).toBeCloseTo((240 + 13 - KEPT_PAINT_LINE) / VIEW_SIZE, 6);
    expect(share(still.figure.svg.style.height) * cut).toBeCloseTo(1, 5);
    const under = shadowOf(still.host).parentNode as SVGSVGElement;
    expect(under.getAttribute("viewBox")).toBe(still.figure.svg.getAttribute("viewBox"));
    const band = share(shadowBox.style.height);
    expect(share(under.style.top) * band).toBeCloseTo(-cut, 5);
    expect(share(under.style.height) * band).toBeCloseTo(1, 5);

    const solid = make("solid");
    expect([...solid.host.children]).toEqual([solid.figure.svg]);
    expect(shadowOf(solid.host).getAttribute("display")).toBe("none");

    // Back to floating letters, the figure is drawn as one made so.
    for (const made of [still, solid]) {
      made.figure.setLetters("float");
      expect(made.host.innerHTML.replace(/vd\d+-/g, "vd-")).toBe(
        float.host.innerHTML.replace(/vd\d+-/g, "vd-"),
      );
      made.figure.setLetters(made === still ? "still" : "solid");
      made.figure.destroy();
      expect(made.host.children).toHaveLength(0);
    }
  });
});

// The box that holds what the figure's frames repaint ends above the shadow: the round body never
// reaches below it once a state has settled (its moves, breath and swell), or a frame would show it
// cut flat.
it("no state's body reaches the kept-paint line", () => {
  const lowest: Array<[string, number]> = [];
  for (const seed of completedSeeds()) {
    const def = registry.get(seed.id)!;
    const runtime = new MascotRuntime(def, { random: seeded(5), color: null, eyeColor: "#FFFFFF" });
    let t = 1000;
    runtime.enter(def, t, false);
    let bottom = -Infinity;
    for (t += 3000; t < 30_000; t += 1000 / 30) {
      const { body } = runtime.frame(t);
      if (runtime.def.id !== seed.id) break;
      bottom = Math.max(bottom, CORE + body.y + CORE * body.scale);
    }
    lowest.push([seed.id, bottom]);
  }
  expect(lowest.filter(([, bottom]) => !(bottom < KEPT_PAINT_LINE))).toEqual([]);
  expect(lowest.length).toBeGreaterThan(0);
});
