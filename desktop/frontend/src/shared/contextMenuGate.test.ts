// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import {
  allowNativeMenu,
  hasSelectedTextAt,
  installContextMenuGate,
  isEditableTarget,
} from "./contextMenuGate";

function mount(html: string) {
  document.body.innerHTML = html;
  return (selector: string) => document.querySelector(selector)!;
}

afterEach(() => {
  document.body.innerHTML = "";
  document.getSelection()?.removeAllRanges();
});

describe("isEditableTarget", () => {
  it.each<[string, string, string, boolean]>([
    ["a text field", "<input id=t>", "#t", true],
    ["a search field", "<input id=t type=search>", "#t", true],
    ["a disabled text field", "<input id=t disabled>", "#t", false],
    ["a check box", "<input id=t type=checkbox>", "#t", false],
    ["a range slider", "<input id=t type=range>", "#t", false],
    ["a time field", "<input id=t type=time>", "#t", true],
    ["a text area", "<textarea id=t></textarea>", "#t", true],
    ["a disabled text area", "<textarea id=t disabled></textarea>", "#t", false],
    ["an editable block", "<div contenteditable id=t>x</div>", "#t", true],
    ["plain-text editing", "<div contenteditable=plaintext-only><b id=t>x</b></div>", "#t", true],
    [
      "a non-editable island",
      "<div contenteditable=true><span contenteditable=false><b id=t>x</b></span></div>",
      "#t",
      false,
    ],
    ["a plain block", "<div><span id=t>x</span></div>", "#t", false],
  ])("%s", (_name, html, selector, expected) => {
    const q = mount(html);
    expect(isEditableTarget(q(selector))).toBe(expected);
  });

  it("takes a text node's parent and refuses nothing", () => {
    const q = mount("<textarea id=t>abc</textarea><p id=p>text</p>");
    expect(isEditableTarget(q("#p").firstChild)).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});

function select(node: Node) {
  const range = document.createRange();
  range.selectNodeContents(node);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

describe("selected text", () => {
  it("counts a selection inside the target in target mode", () => {
    const q = mount("<article id=card tabindex=0><h2 id=title>报价单</h2></article><p id=other>x</p>");
    select(q("#title"));
    expect(hasSelectedTextAt({ target: q("#card") }, "target")).toBe(true);
    expect(hasSelectedTextAt({ target: q("#other") }, "target")).toBe(false);
  });

  it("needs the focused element to meet the selection in keyboard mode", () => {
    const q = mount("<article id=card tabindex=0><h2 id=title>报价单</h2></article><button id=b>b</button>");
    // Focusing moves the selection in this DOM, so focus first.
    (q("#b") as HTMLElement).focus();
    select(q("#title"));
    expect(hasSelectedTextAt({ target: q("#card"), button: 0 })).toBe(false);
    (q("#card") as HTMLElement).focus();
    select(q("#title"));
    expect(hasSelectedTextAt({ target: q("#card"), button: 0 })).toBe(true);
  });

  it("ignores a blank selection", () => {
    const q = mount("<p id=p>   </p>");
    select(q("#p"));
    expect(hasSelectedTextAt({ target: q("#p") }, "target")).toBe(false);
  });
});

describe("installContextMenuGate", () => {
  it("prevents the native menu except on fields, and leaves handled events alone", () => {
    const q = mount("<input id=field><div id=row>行</div>");
    const remove = installContextMenuGate(document);
    const fire = (target: Element) => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(fire(q("#field"))).toBe(false);
    expect(fire(q("#row"))).toBe(true);
    expect(allowNativeMenu({ target: q("#field") })).toBe(true);
    remove();
    expect(fire(q("#row"))).toBe(false);
  });
});
