// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFigure, type Facing } from "./figure";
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
