// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DateDialog } from "./DateDialog";
import { StepsDialog } from "../steps/StepsDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  host = document.createElement("div");
  host.className = "larkwell-app";
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function press(key: string, target: Element | null = document.activeElement, init: KeyboardEventInit = {}) {
  act(() => {
    (target ?? document.body).dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
    );
  });
}

function Opener({ dialog }: { dialog: (close: () => void) => React.ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" id="opener" onClick={() => setOpen(true)}>
        open
      </button>
      {open && dialog(() => setOpen(false))}
    </>
  );
}

const query = (selector: string) => document.querySelector<HTMLElement>(selector);

describe("dialogs and Escape", () => {
  it("a due dialog closes its repeat menu first, then itself, and gives the focus back", () => {
    act(() =>
      root.render(
        <Opener dialog={(close) => <DateDialog kind="due" date="2027-02-14" time="" onClose={close} />} />,
      ),
    );
    const opener = query("#opener")!;
    opener.focus();
    act(() => opener.click());
    expect(host.inert).toBe(true);
    act(() => query(".repeat-entry")!.click());
    expect(query(".repeat-menu")).not.toBeNull();
    press("Escape");
    expect(query(".repeat-menu")).toBeNull();
    expect(query(".editor-date-dialog")).not.toBeNull();
    press("Escape");
    expect(query(".editor-date-dialog")).toBeNull();
    expect(host.inert).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  it("an expanded time entry takes Escape to revert before the dialog closes", () => {
    const onDraft = vi.fn();
    act(() =>
      root.render(
        <Opener
          dialog={(close) => (
            <DateDialog kind="reminder" date="2027-02-14" time="09:30" onDraft={onDraft} onClose={close} />
          )}
        />,
      ),
    );
    act(() => query("#opener")!.click());
    act(() => query(".time-entry-row")!.click());
    const input = query(".time-entry-input") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    press("Escape", input);
    expect(query(".time-entry-input")).toBeNull();
    expect(query(".editor-date-dialog")).not.toBeNull();
    press("Escape");
    expect(query(".editor-date-dialog")).toBeNull();
  });

  it("the custom repeat page goes back one page on Escape", () => {
    act(() =>
      root.render(
        <Opener dialog={(close) => <DateDialog kind="due" date="2027-02-14" time="" onClose={close} />} />,
      ),
    );
    act(() => query("#opener")!.click());
    act(() => query(".repeat-entry")!.click());
    const custom = Array.from(document.querySelectorAll<HTMLElement>(".repeat-menu-item")).find(
      (el) => el.textContent === "自定义…",
    )!;
    act(() => custom.click());
    expect(query(".repeat-custom-form")).not.toBeNull();
    press("Escape");
    expect(query(".repeat-custom-form")).toBeNull();
    expect(query(".repeat-entry")).not.toBeNull();
  });

  it("a reminder dialog left with a day but no time refuses with its own text", () => {
    const onDismiss = vi.fn();
    act(() =>
      root.render(
        <DateDialog
          kind="reminder"
          date="2027-02-14"
          time=""
          onClose={() => undefined}
          onDismiss={onDismiss}
        />,
      ),
    );
    press("Escape");
    expect(onDismiss).not.toHaveBeenCalled();
    expect(query(".editor-date-note")!.textContent).toBe("请选择日期和具体提醒时间后再收起");
  });

  it("the steps dialog of a draft closes on Escape without committing, and gives the focus back", () => {
    const onCommit = vi.fn();
    const onDraft = vi.fn();
    act(() =>
      root.render(
        <Opener
          dialog={(close) => (
            <StepsDialog title="" steps={[]} onCommit={onCommit} onDraft={onDraft} onClose={close} />
          )}
        />,
      ),
    );
    const opener = query("#opener")!;
    opener.focus();
    act(() => opener.click());
    const field = query(".steps-input") as HTMLTextAreaElement;
    expect(field.placeholder).toBe("第一步要做什么");
    expect(document.activeElement).toBe(field);
    press("Escape");
    expect(query(".steps-dialog")).toBeNull();
    expect(onCommit).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(opener);
  });

  it("closing a task's edit in which only blank rows were added saves nothing", () => {
    const onCommit = vi.fn();
    const onClose = vi.fn();
    act(() =>
      root.render(
        <StepsDialog title="报价" steps={[]} updatedAt="v1" onCommit={onCommit} onClose={onClose} />,
      ),
    );
    act(() => query(".steps-add")!.click());
    press("Escape");
    expect(onCommit).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalled();
  });
});
