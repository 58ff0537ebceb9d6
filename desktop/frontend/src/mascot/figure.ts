// The drawing layer: turns a composed pose into the mascot's SVG. The body is a shaded ball; the
// eyes are painted on its curve, squeezed as they turn away and hidden behind it; sleep letters
// and confetti float in an overlay. Attributes are written only when they change.

import {
  BODIES,
  bodyRows,
  centroid,
  CORE,
  EYE_SETS,
  extentAt,
  GOLD,
  mix,
  type BodyShape,
  type Outline,
} from "./geometry";
import {
  LETTER_COUNT,
  LETTER_STROKE,
  LETTER_Z,
  letterAt,
  type LetterMode,
  newPlace,
  stillLetterAt,
} from "./letters";
import type { BodyPose, EyePose, StateDef } from "./registry";

const SVG_NS = "http://www.w3.org/2000/svg";
const MAX_CONFETTI = 60;
const CONFETTI_COLORS = ["#3fbe86", "#f9705c", "#9a72ee", "#5b95f0", "#35c3bd", "#f5b13f"];
// The view box: the figure's units from VIEW_MIN, VIEW_SIZE across and high.
export const VIEW_MIN = -18;
export const VIEW_SIZE = 263;
const MIRROR = `translate(${2 * CORE}, 0) scale(-1, 1)`;
// Where the screen keeps what the page painted, the line in figure units between the part of the
// view that frames repaint and the shadow's part beneath it: below the lowest the body reaches
// once a state has settled (a sleeping figure's swell and breath bring it to 236, one playing dead
// sinks to 242), through the shadow's lower half.
export const KEPT_PAINT_LINE = 243;
// The shadow's lowest edge: its ellipse at 240, 13 high.
const SHADOW_BOTTOM = 253;

export type Facing = "left" | "right";

export interface DrawnEye extends EyePose {
  outline: Outline;
}

export interface DrawnPose {
  body: BodyPose & { yaw: number };
  left: DrawnEye;
  right: DrawnEye;
}

export interface FigureOptions {
  shape?: string;
  mini?: boolean;
  label?: string;
  mirrored?: boolean;
  facing?: Facing | null;
  state?: string;
  letters?: LetterMode;
  random?: () => number;
  lookup?: (id: string) => StateDef | null;
}

export interface Figure {
  svg: SVGSVGElement;
  applyPose(pose: DrawnPose, now?: number): void;
  pop(count?: number): void;
  destroy(): void;
  applyMirror(stateId: string): void;
  setMirrorOverride(value: boolean | null): void;
  setFacing(value: Facing | null): void;
  // How the sleep letters are drawn from the next pose on.
  setLetters(mode: LetterMode): void;
  // Whether the sleep letters float (and so need frames).
  lettersFloat(): boolean;
  confettiCount(): number;
  // Whether the figure is drawn mirrored now.
  isMirrored(): boolean;
}

// The numbers of an outline as last drawn.
class Known {
  private values: Float64Array;

  constructor(outline: Outline) {
    this.values = new Float64Array(2 * outline.length);
    this.keep(outline);
  }

  private keep(outline: Outline) {
    if (this.values.length !== 2 * outline.length) this.values = new Float64Array(2 * outline.length);
    for (let i = 0; i < outline.length; i++) {
      this.values[2 * i] = outline[i][0];
      this.values[2 * i + 1] = outline[i][1];
    }
  }

  // Whether the outline differs from the one kept; it is kept from here on.
  differs(outline: Outline): boolean {
    let same = this.values.length === 2 * outline.length;
    for (let i = 0; same && i < outline.length; i++) {
      same = Object.is(this.values[2 * i], outline[i][0]) && Object.is(this.values[2 * i + 1], outline[i][1]);
    }
    if (!same) this.keep(outline);
    return !same;
  }
}

let figureCounter = 0;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round3 = (v: number) => Math.round(v * 1000) / 1000;
const fmt = (v: number) => String(round3(v));

// The numbers of one attribute as last written, rounded as they are written: a frame compares
// numbers and builds the attribute's text only when one of them has changed.
class Written {
  private readonly last: Float64Array;
  private readonly next: Float64Array;
  // Which numbers the last change moved: the parts of a node kept in place are set only for those.
  private readonly moved: Uint8Array;
  private count = 0;
  private fresh = false;
  private ever = false;

  constructor(size: number) {
    this.last = new Float64Array(size);
    this.next = new Float64Array(size);
    this.moved = new Uint8Array(size);
  }

  get size(): number {
    return this.last.length;
  }

  start(): this {
    this.count = 0;
    this.fresh = !this.ever;
    return this;
  }

  put(v: number): this {
    const r = round3(v);
    if (!Object.is(r, this.last[this.count])) this.fresh = true;
    this.next[this.count++] = r;
    return this;
  }

  // Whether a number differs from the last written; the new ones are kept from here on.
  changed(): boolean {
    if (this.fresh) {
      const first = !this.ever;
      for (let i = 0; i < this.count; i++) {
        this.moved[i] = first || !Object.is(this.last[i], this.next[i]) ? 1 : 0;
        this.last[i] = this.next[i];
      }
    }
    this.ever = true;
    return this.fresh;
  }

  // Whether number `i` moved in the last change.
  moves(i: number): boolean {
    return this.moved[i] === 1;
  }

  text(i: number): string {
    return String(this.last[i]);
  }

  value(i: number): number {
    return this.last[i];
  }
}

// A node's transform of translate (t), rotate (r) and scale steps (s uniform, S on two axes),
// moved in place where the page keeps it as a list of transforms: a text of it for every frame
// was the most of what a drawn frame at rest still made, for the page to parse again. Where there
// is no such list the text is written, as it is the first time.
class TransformSteps {
  private items: SVGTransform[] | null | undefined;

  constructor(
    private readonly node: SVGGraphicsElement,
    private readonly shape: string,
  ) {}

  write(w: Written, text: () => string): void {
    const items = this.items;
    if (!items) {
      this.node.setAttribute("transform", text());
      if (items === undefined) {
        const list = (this.node as { transform?: SVGAnimatedTransformList }).transform?.baseVal;
        this.items =
          list && typeof list.getItem === "function" && list.numberOfItems === this.shape.length
            ? Array.from({ length: list.numberOfItems }, (_, i) => list.getItem(i))
            : null;
      }
      return;
    }
    // Only the steps whose numbers moved: each step set is a change of the node's transform for
    // the page to take in, and at rest most steps stay (the centring, most turns).
    let k = 0;
    for (let i = 0; i < items.length; i++) {
      const step = this.shape[i];
      if (step === "t") {
        if (w.moves(k) || w.moves(k + 1)) items[i].setTranslate(w.value(k), w.value(k + 1));
        k += 2;
      } else if (step === "r") {
        if (w.moves(k)) items[i].setRotate(w.value(k), 0, 0);
        k += 1;
      } else if (step === "s") {
        if (w.moves(k)) items[i].setScale(w.value(k), w.value(k));
        k += 1;
      } else {
        if (w.moves(k) || w.moves(k + 1)) items[i].setScale(w.value(k), w.value(k + 1));
        k += 2;
      }
    }
  }
}

// The same outline as the points of a polygon.
function outlinePoints(points: Outline): string {
  let text = "";
  for (let i = 0; i < points.length; i++)
    text += (i > 0 ? " " : "") + fmt(points[i][0]) + "," + fmt(points[i][1]);
  return text;
}

export function outlinePath(points: Outline): string {
  let d = "M";
  for (let i = 0; i < points.length; i++)
    d += (i > 0 ? "L" : "") + fmt(points[i][0]) + "," + fmt(points[i][1]);
  return d + "Z";
}

function el<K extends keyof SVGElementTagNameMap>(
  name: K,
  attrs: Record<string, string | number> = {},
  parent?: Element,
): SVGElementTagNameMap[K] {
  const node = document.createElementNS(SVG_NS, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  parent?.appendChild(node);
  return node;
}

// Writes an attribute only when its value differs from the last one written.
function writer() {
  const last = new WeakMap<Element, Map<string, string>>();
  return (node: Element, name: string, value: string) => {
    let known = last.get(node);
    if (!known) last.set(node, (known = new Map()));
    if (known.get(name) === value) return;
    known.set(name, value);
    node.setAttribute(name, value);
  };
}

interface Piece {
  node: SVGElement;
  x: number;
  y: number;
  vx: number;
  vy: number;
  age: number;
  life: number;
  size: number;
  spin: number;
  angle: number;
  stretch: number;
}

function starPoints(points: number, outer: number, inner: number): string {
  const out: string[] = [];
  for (let i = 0; i < points * 2; i++) {
    const a = -Math.PI / 2 + (Math.PI * i) / points;
    const r = i % 2 === 0 ? outer : inner;
    out.push(`${fmt(r * Math.cos(a))},${fmt(r * Math.sin(a))}`);
  }
  return out.join(" ");
}

// How the shadow is drawn for the screen the figure is on. The web engine's bitmap renderer lays
// each frame a page sends over what it keeps of it: a soft pixel painted again grows more opaque,
// and the shadow, repainted with the breathing body above it at every frame, turned solid within
// seconds. There ("still" letters) the figure is drawn in a box that ends at KEPT_PAINT_LINE,
// which holds what its frames repaint, and the shadow's part below that line in a box of its own
// that no frame touches; the part above the line, beside the body's lowest rows, is left out.
// Where moreover the screen shows only what is painted at least half opaque ("solid" letters: no
// compositor) the shadow, at most 0.16 opaque, never showed: it is not drawn at all.
function keptPaintLayout(container: Element, svg: SVGSVGElement, shadow: SVGElement) {
  const doc = container.ownerDocument;
  // The line's place in the view and the shadow's part below it (beyond the view's bottom, as the
  // view shows what overflows it), as shares of the view's height.
  const cut = (KEPT_PAINT_LINE - VIEW_MIN) / VIEW_SIZE;
  const below = (SHADOW_BOTTOM - KEPT_PAINT_LINE) / VIEW_SIZE;
  const pct = (x: number) => `${(100 * x).toFixed(4)}%`;
  let figureBox: HTMLElement | null = null;
  let shadowBox: HTMLElement | null = null;
  const box = (top: number, height: number) => {
    const b = doc.createElement("span");
    b.style.cssText = `position:absolute;left:0;width:100%;top:${pct(top)};height:${pct(height)};overflow:hidden;display:block`;
    return b;
  };
  const restore = () => {
    if (!figureBox || !shadowBox) return;
    svg.style.position = svg.style.top = svg.style.height = "";
    svg.insertBefore(shadow, svg.querySelector(":scope > g"));
    figureBox.before(svg);
    figureBox.remove();
    shadowBox.remove();
    figureBox = shadowBox = null;
  };
  return {
    apply(mode: LetterMode) {
      if (mode === "solid") shadow.setAttribute("display", "none");
      else shadow.removeAttribute("display");
      if (mode !== "still") return restore();
      if (figureBox) return;
      figureBox = box(0, cut);
      shadowBox = box(cut, below);
      svg.before(figureBox);
      figureBox.appendChild(svg);
      // The view keeps its size and place: as tall as the container, from its top.
      svg.style.position = "absolute";
      svg.style.top = "0";
      svg.style.height = pct(1 / cut);
      const under = doc.createElementNS(SVG_NS, "svg");
      under.setAttribute("viewBox", svg.getAttribute("viewBox") ?? "");
      under.setAttribute("aria-hidden", "true");
      under.style.cssText = `position:absolute;left:0;width:100%;top:${pct(-cut / below)};height:${pct(1 / below)};overflow:visible;display:block`;
      under.appendChild(shadow);
      shadowBox.appendChild(under);
      figureBox.after(shadowBox);
    },
    remove() {
      figureBox?.remove();
      shadowBox?.remove();
    },
  };
}

export function createFigure(container: Element, options: FigureOptions = {}): Figure {
  const random = options.random ?? Math.random;
  const lookup = options.lookup ?? (() => null);
  const shape: BodyShape = options.shape === "drop" || options.shape === "pill" ? options.shape : "round";
  const body = BODIES[shape];
  const rows = bodyRows(body.outline);
  const mini = options.mini === true;
  const id = `vd${++figureCounter}`;
  const set = writer();

  const svg = el("svg", {
    viewBox: `${VIEW_MIN} ${VIEW_MIN} ${VIEW_SIZE} ${VIEW_SIZE}`,
    width: "100%",
    height: "100%",
    role: "img",
    "aria-label": options.label || "奎芭状态图形",
  });
  svg.style.display = "block";
  svg.style.overflow = "visible";

  const defs = el("defs", {}, svg);
  const skin = el("radialGradient", { id: `${id}-skin`, cx: "42%", cy: "30%", r: "82%" }, defs);
  const skinStops = ["0%", "60%", "100%"].map((offset) => el("stop", { offset }, skin));
  const shade = el("radialGradient", { id: `${id}-shade`, cx: "30%", cy: "72%", r: "72%" }, defs);
  const shadeStop = el("stop", { offset: "0%", "stop-opacity": 0.1 }, shade);
  el("stop", { offset: "100%", "stop-color": "#203585", "stop-opacity": 0 }, shade);
  const drop = el("radialGradient", { id: `${id}-drop`, cx: "50%", cy: "50%", r: "50%" }, defs);
  for (const [offset, opacity] of [
    ["0%", 0.16],
    ["72%", 0.06],
    ["100%", 0],
  ] as const) {
    el("stop", { offset, "stop-color": "#26429B", "stop-opacity": opacity }, drop);
  }

  const shadow = el(
    "ellipse",
    { class: "vd-shadow", cx: CORE, cy: 240, rx: 74, ry: 13, fill: `url(#${id}-drop)` },
    svg,
  );
  const figureGroup = el("g", {}, svg);
  const bodyGroup = el("g", {}, figureGroup);
  const bodyPath = el(
    "path",
    { class: "vd-body", d: outlinePath(body.outline), fill: `url(#${id}-skin)` },
    bodyGroup,
  );
  el("path", { class: "vd-shade", d: outlinePath(body.outline), fill: `url(#${id}-shade)` }, bodyGroup);
  const eyeShapes = [0, 1].map((side) =>
    el(
      "polygon",
      { class: "vd-eye", points: outlinePoints(EYE_SETS[0][side]), fill: "#FFFAF0", "stroke-width": 1.6 },
      bodyGroup,
    ),
  );
  const overlay = el("g", { "pointer-events": "none" }, svg);
  const letters = mini
    ? []
    : Array.from({ length: LETTER_COUNT }, () =>
        el(
          "path",
          {
            class: "vd-zzz",
            d: LETTER_Z,
            fill: "none",
            stroke: "#A8A296",
            "stroke-width": LETTER_STROKE,
            "stroke-linecap": "round",
            "stroke-linejoin": "round",
            opacity: 0,
          },
          overlay,
        ),
      );
  container.appendChild(svg);
  const keptPaint = keptPaintLayout(container, svg, shadow);

  let facing: Facing | null = options.facing ?? null;
  let mirrorOverride: boolean | null = null;
  let lastState = options.state ?? "03";
  let lastColor: string | null = null;
  const eyeOutlines = [new Known(EYE_SETS[0][0]), new Known(EYE_SETS[0][1])];
  const eyeCentres: Array<[number, number]> = [[...centroid(EYE_SETS[0][0])], [...centroid(EYE_SETS[0][1])]];
  const eyePoints = [0, 1].map((side) => new Written(2 * EYE_SETS[0][side].length));
  const eyeTransforms = [new Written(7), new Written(7)];
  const eyeSteps = eyeShapes.map((eye) => new TransformSteps(eye, "trSt"));
  const bodyTransform = new Written(6);
  const bodySteps = new TransformSteps(bodyGroup, "trst");
  const letterWritten = letters.map((letter) => ({
    opacity: new Written(1),
    transform: new Written(4),
    steps: new TransformSteps(letter, "trs"),
  }));
  const letterPlace = newPlace();
  const skinFill = `url(#${id}-skin)`;
  const offsets = [0, 0];
  const pieces: Piece[] = [];
  let confettiAt: number | null = null;

  function mirrored(): boolean {
    if (facing) return facing === "left";
    if (mirrorOverride !== null) return mirrorOverride;
    if (typeof options.mirrored === "boolean") return options.mirrored;
    const def = lookup(lastState);
    return !def?.face || def.face.h === "right";
  }

  function applyMirrorNow() {
    const transform = mirrored() ? MIRROR : "";
    for (const g of [figureGroup, overlay]) set(g, "transform", transform);
  }
  applyMirrorNow();

  // An outline is known by its numbers: the runtime writes a morph into one kept outline. One that
  // moved changes the eye's centre; its points are written only when one moves by what the
  // attribute shows (a settling morph ends in steps finer than that).
  function takeOutline(i: number, outline: Outline) {
    if (!eyeOutlines[i].differs(outline)) return;
    const centre = eyeCentres[i];
    centre[0] = 0;
    centre[1] = 0;
    for (let k = 0; k < outline.length; k++) {
      centre[0] += outline[k][0];
      centre[1] += outline[k][1];
    }
    centre[0] /= outline.length;
    centre[1] /= outline.length;
    let points = eyePoints[i];
    if (2 * outline.length !== points.size) points = eyePoints[i] = new Written(2 * outline.length);
    points.start();
    for (let k = 0; k < outline.length; k++) points.put(outline[k][0]).put(outline[k][1]);
    if (points.changed()) writeOutline(i, outline, points);
  }

  // An eye's points are moved in place where the page keeps them as a list: a text of them for
  // every frame was most of what a frame at rest allocated. A new number of points is written as
  // a text, as it is where there is no such list.
  const eyeItems: Array<DOMPoint[] | null> = [null, null];
  // Only the numbers that moved are set: each is a change of the polygon for the page to take in,
  // and as a morph settles most points stay where they were drawn.
  function writeOutline(i: number, outline: Outline, w: Written) {
    const polygon = eyeShapes[i];
    const list = polygon.points as SVGPointList | undefined;
    const items = eyeItems[i];
    if (!list || !items || items.length !== outline.length) {
      polygon.setAttribute("points", outlinePoints(outline));
      eyeItems[i] = list ? Array.from({ length: list.numberOfItems }, (_, k) => list.getItem(k)) : null;
      return;
    }
    for (let k = 0; k < outline.length; k++) {
      if (w.moves(2 * k)) items[k].x = w.value(2 * k);
      if (w.moves(2 * k + 1)) items[k].y = w.value(2 * k + 1);
    }
  }

  function drawEye(eye: DrawnEye, i: number, shift: number, yaw: number) {
    const face = body.face;
    const [mx, my] = eyeCentres[i];
    const P = clamp(eye.scaleY * clamp(eye.open, 0.02, 2.4) * face.eye, 0.02, 2.4);
    const h = 21 * P + 2;
    const y = clamp(CORE + face.y + (my - CORE) * face.sy + eye.y + eye.lookY, rows.top + h, rows.bottom - h);
    const extent = extentAt(rows, y);
    const x0 = extent[0];
    const x1 = extent[1];
    const mid = (x0 + x1) / 2;
    const half = Math.max((x1 - x0) / 2, 12);
    const a = clamp((offsets[i] + shift) / half, -1.15, 1.15) + yaw;
    const T = Math.cos(a);
    const path = eyeShapes[i];
    if (T <= 0.02) {
      set(path, "visibility", "hidden");
      return;
    }
    set(path, "visibility", "visible");
    const D = (y - CORE) / 130;
    const O = Math.sqrt(1 - 0.22 * D * D);
    const w = eyeTransforms[i]
      .start()
      .put(mid + 0.985 * half * Math.sin(a))
      .put(y)
      .put(eye.rotate)
      .put(eye.scaleX * face.eye * T)
      .put(P * O)
      .put(-mx)
      .put(-my);
    if (w.changed()) {
      eyeSteps[i].write(
        w,
        () =>
          `translate(${w.text(0)}, ${w.text(1)}) rotate(${w.text(2)}) scale(${w.text(3)}, ${w.text(4)}) translate(${w.text(5)}, ${w.text(6)})`,
      );
    }
  }

  function drawEyes(pose: DrawnPose) {
    const face = body.face;
    const yaw = facing ? 0 : pose.body.yaw;
    takeOutline(0, pose.left.outline);
    takeOutline(1, pose.right.outline);
    offsets[0] = face.x + (eyeCentres[0][0] - CORE) * face.sx + pose.left.x + pose.left.lookX;
    offsets[1] = face.x + (eyeCentres[1][0] - CORE) * face.sx + pose.right.x + pose.right.lookX;
    let shift = 0;
    if (facing) {
      const M = (offsets[0] + offsets[1]) / 2;
      shift = Math.max(18, Math.abs(M)) - M;
    }
    drawEye(pose.left, 0, shift, yaw);
    drawEye(pose.right, 1, shift, yaw);
  }

  let letterMode: LetterMode = options.letters ?? "float";
  keptPaint.apply(letterMode);
  function drawLetters(z: number, now: number) {
    for (let g = 0; g < letters.length; g++) {
      const text = letters[g];
      if (z <= 0) {
        set(text, "opacity", "0");
        continue;
      }
      const p = letterMode === "float" ? letterAt(now, g, z, letterPlace) : stillLetterAt(g, z, letterPlace);
      // Solid, for a screen that shows only what is painted at least half opaque: a line a whole
      // CSS pixel wide (the letter's own pen is under one on the ball) with every pixel wholly the
      // letters' colour or not theirs at all, a thinner one missing the pixels it crosses; the
      // letters' strength still fades them in and out.
      const solid = letterMode === "solid";
      set(text, "shape-rendering", solid ? "crispEdges" : "auto");
      set(text, "vector-effect", solid ? "non-scaling-stroke" : "none");
      set(text, "stroke-width", solid ? "1" : String(LETTER_STROKE));
      const opacity = solid ? Math.min(1, z) : p.opacity;
      const written = letterWritten[g];
      if (written.opacity.start().put(opacity).changed()) set(text, "opacity", written.opacity.text(0));
      const w = written.transform.start().put(p.x).put(p.y).put(p.rotate).put(p.scale);
      if (w.changed())
        written.steps.write(
          w,
          () => `translate(${w.text(0)}, ${w.text(1)}) rotate(${w.text(2)}) scale(${w.text(3)})`,
        );
    }
  }

  function stepConfetti(now: number) {
    if (pieces.length === 0) {
      confettiAt = null;
      return;
    }
    const dt = confettiAt === null ? 1 / 60 : clamp((now - confettiAt) / 1000, 0.001, 0.05);
    confettiAt = now;
    for (let i = pieces.length - 1; i >= 0; i--) {
      const p = pieces[i];
      p.age += dt;
      if (p.age >= p.life) {
        p.node.remove();
        pieces.splice(i, 1);
        continue;
      }
      p.x += p.vx * dt;
      p.y += p.vy * dt;
      const k = 0.935 ** (60 * dt);
      p.vx *= k;
      p.vy = p.vy * k + 44 * dt;
      p.angle += p.spin * dt;
      const f = p.age / p.life;
      const opacity = f < 0.1 ? f / 0.1 : (1 - (f - 0.1) / 0.9) ** 1.7;
      const s = Math.max(p.size * (1 - 0.4 * f), 0.5);
      p.node.setAttribute("opacity", fmt(opacity));
      p.node.setAttribute(
        "transform",
        `translate(${fmt(p.x)}, ${fmt(p.y)}) rotate(${fmt(p.angle)}) scale(${fmt(s)}, ${fmt(s * p.stretch)})`,
      );
    }
  }

  const between = (lo: number, hi: number) => lo + (hi - lo) * random();

  return {
    svg,
    applyPose(pose, now = performance.now()) {
      const b = pose.body;
      const w = bodyTransform
        .start()
        .put(CORE + b.x)
        .put(CORE + b.y)
        .put(b.rotate)
        .put(b.scale)
        .put(-CORE)
        .put(-CORE);
      if (w.changed())
        bodySteps.write(
          w,
          () =>
            `translate(${w.text(0)}, ${w.text(1)}) rotate(${w.text(2)}) scale(${w.text(3)}) translate(${w.text(4)}, ${w.text(5)})`,
        );
      if (b.color !== lastColor) {
        lastColor = b.color;
        set(skinStops[0], "stop-color", mix(b.color, 0.05));
        set(skinStops[1], "stop-color", b.color);
        set(skinStops[2], "stop-color", mix(b.color, -0.08));
        set(shadeStop, "stop-color", mix(b.color, -0.42));
      }
      const sketch = b.sketch > 0.5;
      set(bodyPath, "fill", sketch ? "none" : skinFill);
      set(bodyPath, "stroke", sketch ? `var(--sketch-ink, ${mix(b.color, -0.6)})` : "none");
      set(bodyPath, "stroke-opacity", sketch ? "0.85" : "1");
      set(eyeShapes[0], "fill", sketch ? "none" : pose.left.color);
      set(eyeShapes[0], "stroke", sketch ? `var(--sketch-ink, ${pose.left.color})` : "none");
      set(eyeShapes[1], "fill", sketch ? "none" : pose.right.color);
      set(eyeShapes[1], "stroke", sketch ? `var(--sketch-ink, ${pose.right.color})` : "none");
      drawEyes(pose);
      if (!mini) drawLetters(b.zzz, now);
      stepConfetti(now);
    },
    pop(count = 20) {
      if (mini) return;
      for (let k = 0; k < count && pieces.length < MAX_CONFETTI; k++) {
        const dir = (2 * Math.PI * k) / count + between(-0.35, 0.35);
        const speed = between(170, 360);
        const kind = random() < 0.18 ? "star" : random() < 0.3 ? "circle" : "square";
        let node: SVGElement;
        if (kind === "star") node = el("polygon", { points: starPoints(5, 1, 0.42), fill: GOLD });
        else {
          const fill =
            CONFETTI_COLORS[
              Math.min(CONFETTI_COLORS.length - 1, Math.floor(random() * CONFETTI_COLORS.length))
            ];
          node =
            kind === "circle"
              ? el("circle", { r: 1, fill })
              : el("rect", { x: -0.5, y: -0.5, width: 1, height: 1, rx: 0.24, fill });
        }
        node.setAttribute("class", "vd-confetti");
        node.setAttribute("opacity", "0");
        overlay.appendChild(node);
        const start = between(96, 116);
        pieces.push({
          node,
          x: CORE + Math.cos(dir) * start,
          y: CORE + Math.sin(dir) * start,
          vx: Math.cos(dir) * speed,
          vy: Math.sin(dir) * speed - between(20, 75),
          age: 0,
          life: between(0.45, 0.85),
          size: kind === "star" ? between(4, 7) : between(3.5, 8),
          spin: between(-260, 260),
          angle: between(0, 360),
          stretch: kind === "square" ? 1.9 : 1,
        });
      }
    },
    destroy() {
      for (const p of pieces) p.node.remove();
      pieces.length = 0;
      keptPaint.remove();
      svg.remove();
    },
    applyMirror(stateId) {
      lastState = stateId;
      applyMirrorNow();
    },
    setMirrorOverride(value) {
      mirrorOverride = value;
      applyMirrorNow();
    },
    setFacing(value) {
      facing = value;
      applyMirrorNow();
    },
    setLetters(mode) {
      letterMode = mode;
      keptPaint.apply(mode);
    },
    lettersFloat: () => !mini && letterMode === "float",
    confettiCount: () => pieces.length,
    isMirrored: () => mirrored(),
  };
}
