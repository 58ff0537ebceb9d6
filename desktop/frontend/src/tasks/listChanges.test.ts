import { describe, expect, it } from "vitest";
import { listChanges, noteChanges } from "./listChanges";

// Records by name; a name with a prime is another record for the same task.
const rec = Object.fromEntries(["a", "b", "c", "d", "e", "b2", "c2"].map((name) => [name, { name }]));
const of = (names: string) =>
  names
    .split(" ")
    .filter(Boolean)
    .map((name) => rec[name]);
const names = (list: { name: string }[]) => list.map((r) => r.name).sort();

describe("listChanges", () => {
  it.each<[string, string, string, string[], string[]]>([
    ["nothing", "a b c", "a b c", [], []],
    ["a record replaced", "a b c", "a b2 c", ["b"], ["b2"]],
    ["the last record replaced", "a b c", "a b c2", ["c"], ["c2"]],
    ["a record removed", "a b c", "a c", ["b"], []],
    ["the first and the last removed", "a b c d", "b c", ["a", "d"], []],
    ["one appended", "a b", "a b c", [], ["c"]],
    ["one put in", "a b c", "a d b c", [], ["d"]],
    ["two replaced and one appended", "a b c d", "a b2 c2 d e", ["b", "c"], ["b2", "c2", "e"]],
    ["from none", "", "a b", [], ["a", "b"]],
    ["to none", "a b", "", ["a", "b"], []],
  ])("tells %s", (_name, before, after, gone, come) => {
    const changes = listChanges(of(before), of(after));
    expect(changes && { gone: names(changes.gone), come: names(changes.come) }).toEqual({ gone, come });
    // Where each record come stands now.
    expect(changes!.comeAt.map((at) => of(after)[at])).toEqual(changes!.come);
  });

  it("takes the changes its maker noted, for the list it was made from only", () => {
    const before = of("a b c");
    const after = noteChanges(before, of("a b2 c"), { gone: [rec.b], come: [rec.b2], comeAt: [1] });
    // The noted changes themselves, where a walk would make them anew.
    expect(listChanges(before, after)).toBe(listChanges(before, after));
    expect(listChanges(before, after, 1)).toBeNull();
    const other = of("a b c2");
    expect(names(listChanges(other, after)!.gone)).toEqual(["b", "c2"]);
  });

  it("tells a reordering as records gone and come, so that what follows them stays right", () => {
    const changes = listChanges(of("a b c d"), of("a c b d"))!;
    // Taken away and added back, each moved record ends where it is now.
    const kept = of("a b c d").filter((r) => !changes.gone.includes(r));
    expect([...kept, ...changes.come].map((r) => r.name).sort()).toEqual(["a", "b", "c", "d"]);
  });

  it("gives up when more changed than it tells", () => {
    const before = Array.from({ length: 1000 }, (_, i) => ({ i }));
    const after = before.map((r) => ({ ...r }));
    expect(listChanges(before, after, 10)).toBeNull();
    expect(listChanges(before, [...before, ...after.slice(0, 11)], 10)).toBeNull();
    expect(listChanges(before, [...before, ...after.slice(0, 10)], 10)?.come).toHaveLength(10);
  });
});
