// @vitest-environment jsdom
import { act, useRef, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useModalSurface } from "./modal";
import { keepTabInside, menuMove, radioMove, returnFocus } from "./focus";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("menuMove and radioMove", () => {
  it.each<[string, number, number, number]>([
    ["ArrowDown", -1, 4, 0],
    ["ArrowDown", 3, 4, 0],
    ["ArrowUp", -1, 4, 3],
    ["ArrowUp", 0, 4, 3],
    ["Home", 2, 4, 0],
    ["End", 1, 4, 3],
    ["ArrowLeft", 1, 4, -1],
    ["ArrowDown", -1, 0, -1],
  ])("menu %s from %i of %i gives %i", (key, at, count, expected) => {
    expect(menuMove(key, at, count)).toBe(expected);
  });

  it.each<[string, number, number, number]>([
    ["ArrowRight", 0, 2, 1],
    ["ArrowDown", 1, 2, 0],
    ["ArrowLeft", 0, 2, 1],
    ["ArrowUp", 1, 3, 0],
    ["ArrowRight", -1, 3, 1],
    ["Home", 1, 3, -1],
    ["ArrowRight", 0, 0, -1],
  ])("radio %s from %i of %i gives %i", (key, at, count, expected) => {
    expect(radioMove(key, at, count)).toBe(expected);
  });
});

const nextFrames = () =>
  act(
    () =>
      new Promise<void>((done) =>
        requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done()))),
      ),
  );
let root: Root;
let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement("div");
  host.className = "larkwell-app";
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(async () => {
  // A focus handed back frame by frame finishes inside its own test.
  await nextFrames();
  act(() => root.unmount());
  host.remove();
  document.body.innerHTML = "";
});

const tab = (shiftKey = false) => {
  const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
};

describe("keepTabInside", () => {
  it("goes round at both ends and pulls an outside focus back in", () => {
    document.body.innerHTML = `<button id="out">out</button><div id="s"><button id="a">a</button><button id="skip" tabindex="-1">x</button><button id="b">b</button></div>`;
    const surface = document.getElementById("s")!;
    surface.addEventListener("keydown", (event) => keepTabInside(surface, event));
    const at = (id: string) => document.getElementById(id)!;
    at("b").focus();
    expect(tab().defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(at("a"));
    expect(tab(true).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(at("b"));
    // The desktop web view's Shift+Tab, which it names "Unidentified", goes round the same way.
    at("a").focus();
    const back = new KeyboardEvent("keydown", {
      key: "Unidentified",
      code: "Tab",
      shiftKey: true,
      bubbles: true,
      cancelable: true,
    });
    at("a").dispatchEvent(back);
    expect(back.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(at("b"));
    // In the middle the browser moves on by itself.
    at("a").focus();
    expect(tab().defaultPrevented).toBe(false);
    at("out").focus();
    const outside = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    expect(keepTabInside(surface, outside)).toBe(true);
    expect(document.activeElement).toBe(at("a"));
  });
});

function Dialog({ onClose, busy }: { onClose: () => void; busy: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useModalSurface(ref, () => ref.current?.querySelector<HTMLElement>("#confirm") ?? null);
  return (
    <div ref={ref} role="dialog" className="surface">
      <button type="button" id="cancel" disabled={busy} onClick={onClose}>
        cancel
      </button>
      {busy ? (
        <span>saving</span>
      ) : (
        <button type="button" id="confirm" onClick={onClose}>
          confirm
        </button>
      )}
    </div>
  );
}

function Page({ dropOpener = false, busy = false }: { dropOpener?: boolean; busy?: boolean }) {
  const [open, setOpen] = useState(false);
  const [gone, setGone] = useState(false);
  return (
    <>
      <div className="row">
        {!gone && (
          <button type="button" id="opener" onClick={() => setOpen(true)}>
            open
          </button>
        )}
        <button type="button" id="neighbour">
          neighbour
        </button>
      </div>
      <button type="button" id="start" data-focus-start>
        start
      </button>
      {open && (
        <Dialog
          busy={busy}
          onClose={() => {
            if (dropOpener) setGone(true);
            setOpen(false);
          }}
        />
      )}
    </>
  );
}

describe("useModalSurface", () => {
  const click = (id: string) => act(() => document.getElementById(id)!.click());

  it("takes the focus, keeps Tab inside and gives it back to the opener", () => {
    act(() => root.render(<Page />));
    document.getElementById("opener")!.focus();
    click("opener");
    expect(document.activeElement?.id).toBe("confirm");
    act(() => void tab());
    expect(document.activeElement?.id).toBe("cancel");
    click("confirm");
    expect(document.activeElement?.id).toBe("opener");
  });

  it("gives the focus to the nearest control left when the opener is gone", async () => {
    act(() => root.render(<Page dropOpener />));
    document.getElementById("opener")!.focus();
    click("opener");
    click("confirm");
    await nextFrames();
    expect(document.activeElement?.id).toBe("neighbour");
  });

  it("pulls the focus back into the surface when its focused control goes while a command runs", async () => {
    act(() => root.render(<Page />));
    document.getElementById("opener")!.focus();
    click("opener");
    // A browser drops the focus of a button that is disabled; jsdom only of one that goes away.
    act(() => root.render(<Page busy />));
    expect(document.activeElement).toBe(document.body);
    await nextFrames();
    expect(document.activeElement?.getAttribute("role")).toBe("dialog");
  });
});

describe("returnFocus", () => {
  it("falls back to the page's marked start when nothing around the opener is left", async () => {
    document.body.innerHTML = `<div class="larkwell-app"><button id="first">first</button><button id="start" data-focus-start>start</button></div>`;
    returnFocus(null, []);
    await nextFrames();
    expect(document.activeElement?.id).toBe("start");
  });
});
