import { describe, expect, it } from "vitest";
import { createRegistry } from "./registry";
import { completedSeeds, VINDRA_SEEDS } from "./seeds";

function seeded() {
  const registry = createRegistry();
  const results = completedSeeds().map((seed) => registry.define(seed));
  return { registry, results };
}

describe("built-in states", () => {
  it("registers all 27 without errors, in id order", () => {
    const { registry, results } = seeded();
    expect(results.every((r) => r.ok)).toBe(true);
    const ids = registry.list().map((d) => d.id);
    expect(ids).toEqual(Array.from({ length: 27 }, (_, i) => String(i + 1).padStart(2, "0")));
    expect(registry.list("mine").map((d) => d.id)).toEqual(["26", "27"]);
    expect(registry.list("daily")).toHaveLength(9);
  });

  it("keeps 22 as its id and name, completed from 18 with its own group, description and confetti", () => {
    expect(VINDRA_SEEDS[21]).toEqual({ id: "22", name: "庆祝" });
    const { registry } = seeded();
    const a = registry.get("18")!;
    const b = registry.get("22")!;
    const differing = (Object.keys(a) as Array<keyof typeof a>).filter(
      (key) => JSON.stringify(a[key]) !== JSON.stringify(b[key]),
    );
    // The base pose and the act's steps (laid over it) differ only by the confetti.
    expect(differing.sort()).toEqual(["act", "base", "desc", "group", "id", "name"]);
    expect({ ...b.base.body, confetti: 0 }).toEqual(a.base.body);
    const noConfetti = (d: typeof a) =>
      d.act!.steps.map((s) => ({ ...s, pose: { ...s.pose, body: { ...s.pose.body, confetti: 0 } } }));
    expect(noConfetti(b)).toEqual(noConfetti(a));
    expect(b.base.body.confetti).toBe(0.92);
    expect([b.group, b.desc]).toEqual(["work", "完活儿了，得意一下"]);
  });

  it("fills the defaults of missing fields", () => {
    const { registry } = seeded();
    const s24 = registry.get("24")!;
    expect(s24.ringEvery).toEqual([9000, 16000]);
    expect(s24.ringSwap).toBe(6);
    expect(s24.watch).toBe(true);
    expect(registry.get("02")!.watch).toBe(false);
    expect(registry.get("01")!.blinkEvery).toBeNull();
    expect(registry.get("06")!.base.body.breathe).toBe(0.011);
    expect(registry.get("13")!.base.left).toMatchObject({ y: 2, lookY: 3, scaleX: 0.94, color: "#FFFAF0" });
    // Each step of an act is the base pose overlaid with the step.
    const wake = registry.get("02")!.act!;
    expect(wake.steps[2].pose.left.open).toBe(0.6);
    expect(wake.steps[2].pose.right.open).toBe(0.15);
    expect(wake.steps[5].pose.left.scaleX).toBe(1);
  });
});

describe("definitions", () => {
  it.each([
    [[1], ["[?] 配置得是一个对象"]],
    [[{}], ["[?] id 得是个非空字符串；缺 name；分组不认识：undefined"]],
    [[{ id: "x", name: " ", group: "daily" }], ["[x] 缺 name"]],
    [[{ id: "x", name: "n", group: "play" }], ["[x] 分组不认识：play"]],
    [[{ id: "x", name: "n", group: "mine", moves: {} }], ["[x] moves 必须是数组"]],
    [
      [{ id: "x", name: "n", group: "mine", moves: [{ type: "sway" }, { type: "spin" }] }],
      ["[x] moves[1] 未知动作类型：spin"],
    ],
    [[{ id: "x", name: "n", group: "mine", act: { after: "hold" } }], ["[x] act.steps 必须是数组"]],
  ])("load(%j) reports %j", (input, errors) => {
    const registry = createRegistry();
    expect(registry.load(JSON.stringify(input))).toEqual({ ok: false, added: 0, errors });
  });

  it("reports text that is not JSON, and counts what it adds", () => {
    const registry = createRegistry();
    const bad = registry.load("[{");
    expect(bad.ok).toBe(false);
    expect(bad.errors[0].startsWith("JSON 解析失败：")).toBe(true);
    const mixed = registry.load([
      { id: "a", name: "A", group: "mine" },
      7,
      { id: "b", name: "B", group: "work" },
    ]);
    expect(mixed).toEqual({ ok: false, added: 2, errors: ["[?] 配置得是一个对象"] });
    expect(registry.load({ id: "c", name: "C", group: "mood" })).toEqual({ ok: true, added: 1, errors: [] });
  });

  it("replaces a definition in its place and dumps the raw definitions", () => {
    const registry = createRegistry();
    registry.define({ id: "a", name: "A", group: "mine" });
    registry.define({ id: "b", name: "B", group: "mine" });
    expect(registry.define({ id: "a", name: "A2", group: "work", ringPool: [99, 3, -1] })).toEqual({
      ok: true,
      id: "a",
    });
    expect(registry.list().map((d) => d.name)).toEqual(["A2", "B"]);
    expect(registry.get("a")!.ringPool).toEqual([3]);
    expect(registry.define({ id: "b", name: "B", group: "mine", ringPool: [40] }).ok).toBe(true);
    expect(registry.get("b")!.ringPool).toEqual([0]);
    expect(registry.define({ id: "a", group: "nope" })).toEqual({
      ok: false,
      id: "a",
      errors: ["缺 name", "分组不认识：nope"],
    });
    expect(registry.get("a")!.name).toBe("A2");
    expect(registry.dump()).toBe(
      JSON.stringify(
        [
          { id: "a", name: "A2", group: "work", ringPool: [99, 3, -1] },
          { id: "b", name: "B", group: "mine", ringPool: [40] },
        ],
        null,
        2,
      ),
    );
    expect(registry.get("zz")).toBeNull();
    expect(registry.tags().map((t) => `${t.key}:${t.name}:${t.en}`)).toEqual([
      "daily:过日子:Daily",
      "mood:小心思:Feels",
      "work:忙起来:Busy",
      "mine:私藏:Mine",
    ]);
  });
});
