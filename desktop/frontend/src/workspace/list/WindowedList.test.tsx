// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { WINDOW_FROM, WindowedList, type WindowedListProps } from "./WindowedList";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: the list's view is given a height of 400 px and every entry the height
// of the estimate.
const VIEW = 400;
const ESTIMATE = 100;
const GAP = 5;
const ids = (n: number) => Array.from({ length: n }, (_, i) => `t${i}`);

let host: HTMLDivElement;
let root: Root;
const heights = ["clientHeight", "offsetHeight"].map(
  (name) => [name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)] as const,
);
beforeAll(() => {
  for (const [name] of heights) {
    Object.defineProperty(HTMLElement.prototype, name, {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("cards") ? VIEW : this.dataset.index !== undefined ? ESTIMATE : 0;
      },
    });
  }
});
afterAll(() => {
  for (const [name, descriptor] of heights) {
    if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  }
});
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function draw(items: string[], extra: Partial<WindowedListProps<string>> = {}) {
  act(() =>
    root.render(
      <WindowedList
        className="cards"
        role="list"
        items={items}
        keyOf={(id) => id}
        estimate={ESTIMATE}
        gap={GAP}
        renderItem={(id, slot) => (
          <div key={id} ref={slot?.ref} data-index={slot?.index} role="listitem" data-id={id}>
            <button type="button">{id}</button>
          </div>
        )}
        {...extra}
      />,
    ),
  );
  const list = host.querySelector<HTMLElement>(".cards")!;
  const drawn = [...list.querySelectorAll<HTMLElement>("[data-id]")].map((e) => e.dataset.id);
  const spacers = [...list.querySelectorAll<HTMLElement>(".windowed-spacer")].map((e) =>
    Number.parseFloat(e.style.height),
  );
  return { list, drawn, spacers };
}

describe("WindowedList", () => {
  it("draws a list of up to the window's start whole, with nothing else in it", () => {
    const { list, drawn, spacers } = draw(ids(WINDOW_FROM), { before: <p className="note">暂无任务</p> });
    expect(drawn).toEqual(ids(WINDOW_FROM));
    expect(spacers).toEqual([]);
    expect(list.getAttribute("role")).toBe("list");
    expect(list.querySelector(".note")).not.toBeNull();
  });

  it("draws the start of a long list and keeps the rest's room below it, less the gaps beside the spacer", () => {
    const count = 500;
    const { drawn, spacers } = draw(ids(count));
    // The view's four entries and a few beyond it.
    expect(drawn.length).toBeGreaterThan(VIEW / ESTIMATE);
    expect(drawn.length).toBeLessThan(20);
    expect(drawn).toEqual(ids(drawn.length));
    // The entries not drawn and the gaps between them: (count - drawn) x estimate and one gap
    // fewer than entries, of which the flex gap before the spacer is the list's own.
    const rest = count - drawn.length;
    expect(spacers).toEqual([rest * ESTIMATE + (rest - 1) * GAP]);
  });

  it("keeps an entry far down in the document, with spacers on both sides of it", () => {
    const { drawn, spacers } = draw(ids(500), { keep: ["t300"] });
    expect(drawn).toContain("t300");
    const first = drawn.length - 1;
    // Between the first entries and t300, and after it.
    expect(spacers).toEqual([(300 - first) * ESTIMATE + (300 - first - 1) * GAP, 199 * ESTIMATE + 198 * GAP]);
  });

  it("keeps the focused entry drawn as the list changes, and lets it go once the focus leaves", () => {
    let { list } = draw(ids(500));
    act(() => list.querySelector<HTMLButtonElement>("[data-id='t3'] button")!.focus());
    // Forty entries put before it move it out of the window's start.
    const longer = [...ids(40).map((id) => `new-${id}`), ...ids(500)];
    ({ list } = draw(longer));
    expect(list.querySelector("[data-id='t3']")).not.toBeNull();
    expect(document.activeElement?.textContent).toBe("t3");
    act(() => (document.activeElement as HTMLElement).blur());
    const { drawn } = draw(longer);
    expect(drawn).not.toContain("t3");
  });
});
