// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installTabRound } from "./tabRound";

let uninstall: () => void;
beforeEach(() => {
  document.body.innerHTML = `<header id="top"><button id="a">a</button></header><div id="blank">text</div><div id="row"><input id="b"><input id="c"></div><button id="d">d</button>`;
  uninstall = installTabRound(document);
});
afterEach(() => {
  uninstall();
  document.body.innerHTML = "";
});

const at = (id: string) => document.getElementById(id) as HTMLElement;
const activeId = () => (document.activeElement === document.body ? "body" : document.activeElement?.id);

// The key as the engine delivers it, to the focused element (the body when none has the focus);
// whether the round took it. The desktop web view names Shift+Tab "Unidentified".
function tab(shiftKey = false, key = "Tab"): boolean {
  const event = new KeyboardEvent("keydown", { key, code: "Tab", shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event.defaultPrevented;
}

// The row drawn again with new fields in the same places, as a view keyed by a value that changed.
function redrawRow() {
  at("row").innerHTML = `<input id="b2"><input id="c2">`;
}

describe("the Tab round of a window", () => {
  it.each<[string, () => void, boolean, string | null, string?]>([
    ["from the last stop, goes round to the first", () => at("d").focus(), false, "a"],
    ["from the first, Shift+Tab goes round to the last", () => at("a").focus(), true, "d"],
    [
      "from the first, the desktop web view's Shift+Tab goes round to the last",
      () => at("a").focus(),
      true,
      "d",
      "Unidentified",
    ],
    [
      "from a field left for nowhere (Enter), goes on to the next field",
      () => (at("b").focus(), at("b").blur()),
      false,
      "c",
    ],
    [
      "from a field left for nowhere, Shift+Tab goes back before it",
      () => (at("c").focus(), at("c").blur()),
      true,
      "b",
    ],
    [
      "from a field left and disabled while its save runs, goes on to the next stop",
      () => (at("b").focus(), at("b").blur(), ((at("b") as HTMLInputElement).disabled = true)),
      false,
      "c",
    ],
    [
      "from a field whose row was drawn again, goes on from its place",
      () => (at("b").focus(), at("b").blur(), redrawRow()),
      false,
      "c2",
    ],
    [
      "from a press on the page's text, goes to the next stop after it",
      () => at("blank").dispatchEvent(new Event("pointerdown", { bubbles: true })),
      false,
      "b",
    ],
    [
      "from a press on the page's text, Shift+Tab goes to the stop before it",
      () => at("blank").dispatchEvent(new Event("pointerdown", { bubbles: true })),
      true,
      "a",
    ],
    [
      "from a press on the page's text that took the focus from a field, goes to the stop after the text",
      () => (
        at("c").focus(),
        at("blank").dispatchEvent(new Event("pointerdown", { bubbles: true })),
        at("c").blur()
      ),
      false,
      "b",
    ],
  ])("%s", (_, before, back, expected, key) => {
    before();
    expect(tab(back, key)).toBe(true);
    expect(activeId()).toBe(expected);
  });

  it.each<[string, () => void, boolean]>([
    ["in the middle, the engine moves on by itself", () => at("b").focus(), false],
    ["on the page as it opened, the engine starts by itself", () => {}, false],
    [
      "after the focus went on to another control, the engine moves on by itself",
      () => (at("b").focus(), at("b").blur(), at("c").focus()),
      false,
    ],
    [
      "from a field whose view changed its stops meanwhile, the engine goes by itself",
      () => (at("b").focus(), at("b").blur(), (at("row").innerHTML = `<input id="b2">`)),
      false,
    ],
  ])("%s", (_, before, back) => {
    before();
    const was = activeId();
    expect(tab(back)).toBe(false);
    expect(activeId()).toBe(was);
  });

  it("takes no other key the desktop web view leaves unnamed", () => {
    at("d").focus();
    const event = new KeyboardEvent("keydown", {
      key: "Unidentified",
      code: "KeyQ",
      bubbles: true,
      cancelable: true,
    });
    at("d").dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(activeId()).toBe("d");
  });

  it("leaves a Tab that a surface took for itself alone", () => {
    at("d").focus();
    const own = (event: KeyboardEvent) => event.preventDefault();
    at("d").addEventListener("keydown", own);
    tab();
    expect(activeId()).toBe("d");
    at("d").removeEventListener("keydown", own);
  });
});
