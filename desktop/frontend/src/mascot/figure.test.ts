// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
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

describe("a figure drawing frame after frame", () => {
  // A figure that has drawn every frame before skips what has not changed; one made for the frame
  // alone draws everything. Both must leave the same markup at every frame: morphs between
  // outlines (also cut short), blinks, hops, twirls, the sleep letters, the sketch skin, a colour
  // and facing.
  it.each([
    ["at rest, switching states and outlines", "03", null, ["04", "21", "05", "03"]],
    ["asleep, with letters", "01", null, ["01"]],
    ["facing left, sketched and coloured", "21", "left", ["04", "02"]],
  ] as const)("draws the same as a fresh figure: %s", (_name, first, facing: Facing | null, visits) => {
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
  });
});
