// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShortcutRecorder, type ShortcutCapture } from "./ShortcutRecorder";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await Promise.resolve();
  });

const FLAG: Record<string, "ctrlKey" | "shiftKey" | "altKey" | "metaKey"> = {
  Control: "ctrlKey",
  Shift: "shiftKey",
  Alt: "altKey",
  Meta: "metaKey",
};
const familyOf = (code: string) => /^(Control|Shift|Alt|Meta)(Left|Right)$/.exec(code)?.[1];

// The recorder against a back end that records the capture switch and may refuse it or the save.
function renderRecorder(
  options: {
    variant?: "field" | "row";
    shortcut?: string | null;
    captureFails?: boolean;
    saveFails?: boolean;
  } = {},
) {
  const switched: boolean[] = [];
  const reporters = new Set<(code: string) => void>();
  const capture: ShortcutCapture = {
    setActive: async (active) => {
      switched.push(active);
      if (options.captureFails && active) throw new Error("无法暂停快捷键");
    },
    onCaptured: (handler) => {
      reporters.add(handler);
      return () => reporters.delete(handler);
    },
  };
  const saved: (string | null)[] = [];
  const errors: (string | null)[] = [];
  const onSetShortcut = vi.fn(async (next: string | null) => {
    saved.push(next);
    if (options.saveFails) throw new Error("快捷键注册失败：可能已被系统或其他程序占用");
  });
  act(() =>
    root.render(
      <ShortcutRecorder
        shortcut={options.shortcut ?? "ControlLeft+KeyJ"}
        busy={false}
        error={null}
        onSetShortcut={onSetShortcut}
        onError={(message) => errors.push(message)}
        variant={options.variant ?? "field"}
        capture={capture}
      />,
    ),
  );
  const button = () =>
    host.querySelector<HTMLButtonElement>(
      options.variant === "row" ? ".settings-shortcut-row" : ".settings-shortcut-capture",
    )!;
  const held = new Set<string>();
  const key = (type: "keydown" | "keyup", code: string) => {
    const family = familyOf(code);
    if (family && type === "keydown") held.add(code);
    const flags = Object.fromEntries(
      Object.entries(FLAG).map(([f, flag]) => [flag, [...held].some((h) => familyOf(h) === f)]),
    );
    if (family && type === "keyup") held.delete(code);
    const event = new KeyboardEvent(type, { code, key: code, bubbles: true, cancelable: true, ...flags });
    act(() => {
      window.dispatchEvent(event);
    });
    return event;
  };
  // "+Code" presses, "-Code" releases, "@Code" is a key the back end reports.
  const play = async (steps: string[]) => {
    for (const step of steps) {
      const code = step.slice(1);
      if (step[0] === "+") key("keydown", code);
      else if (step[0] === "-") key("keyup", code);
      else act(() => reporters.forEach((report) => report(code)));
      await flush();
    }
  };
  return {
    start: async () => {
      await act(async () => button().click());
      await flush();
    },
    play,
    key,
    button,
    switched,
    saved,
    errors,
    recording: () => button().classList.contains("recording"),
  };
}

describe("the shortcut recorder", () => {
  // [case, variant, steps, saved, last message, still recording]
  const table: [string, "field" | "row", string[], (string | null)[], string | null, boolean][] = [
    [
      "saves a combination in its canonical form",
      "field",
      ["+ShiftLeft", "+ControlLeft", "+KeyK"],
      ["ControlLeft+ShiftLeft+KeyK"],
      null,
      false,
    ],
    [
      "keeps recording after a letter without a modifier",
      "field",
      ["+KeyA", "-KeyA"],
      [],
      "字母、数字和输入键需要搭配修饰键",
      true,
    ],
    [
      "keeps recording after a reserved combination",
      "field",
      ["+AltLeft", "+Tab"],
      [],
      "该快捷键是系统保留组合，无法使用",
      true,
    ],
    [
      "records Ctrl and Alt released without a main key",
      "field",
      ["+ControlLeft", "+AltLeft", "-AltLeft", "-ControlLeft"],
      ["ControlLeft+AltLeft"],
      null,
      false,
    ],
    [
      "records nothing after an unsupported key",
      "field",
      ["+ControlLeft", "+MediaPlayPause", "-MediaPlayPause", "-ControlLeft"],
      [],
      "暂不支持此按键",
      true,
    ],
    ["stops on a plain Escape without a change", "field", ["+Escape"], [], null, false],
    ["takes Delete as a key in the field", "field", ["+Delete"], ["Delete"], null, false],
    ["clears the shortcut on Delete in the row", "row", ["+Delete"], [null], null, false],
    ["clears the shortcut on Backspace in the row", "row", ["+Backspace"], [null], null, false],
    ["saves a mouse button the back end reports", "field", ["@XButton1"], ["XButton1"], null, false],
    [
      "joins a reported key to the held modifiers and applies the rules",
      "field",
      ["+ControlLeft", "@XButton2"],
      [],
      "鼠标按键只能单独使用，不能和键盘修饰键组合",
      true,
    ],
    [
      "keeps the lone right Alt as its own word",
      "row",
      ["+AltRight", "-AltRight"],
      ["right_alt"],
      null,
      false,
    ],
  ];
  it.each(table)("%s", async (_, variant, steps, saved, message, recording) => {
    const r = renderRecorder({ variant });
    await r.start();
    expect(r.switched).toEqual([true]);
    expect(r.recording()).toBe(true);
    await r.play(steps);
    expect(r.saved).toEqual(saved);
    expect(r.errors.at(-1) ?? null).toBe(message);
    expect(r.recording()).toBe(recording);
    // Recording always ends with the shortcut given back, and only then is the new one saved.
    expect(r.switched).toEqual(recording ? [true] : [true, false]);
  });

  it("swallows the keys it records, lets a plain Tab through, and drops a reported key once stopped", async () => {
    const r = renderRecorder();
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    try {
      await r.start();
      expect(r.key("keydown", "KeyA").defaultPrevented).toBe(true);
      expect(r.key("keyup", "KeyA").defaultPrevented).toBe(true);
      expect(outside).not.toHaveBeenCalled();
      expect(r.key("keydown", "Tab").defaultPrevented).toBe(false);
      expect(outside).toHaveBeenCalledTimes(1);
      await r.play(["+Escape", "@F8"]);
      expect(r.saved).toEqual([]);
      expect(r.key("keydown", "KeyB").defaultPrevented).toBe(false);
    } finally {
      window.removeEventListener("keydown", outside);
    }
  });

  it("does not record when the back end refuses to suspend the shortcut", async () => {
    const r = renderRecorder({ captureFails: true });
    await r.start();
    expect(r.recording()).toBe(false);
    expect(r.errors.at(-1)).toBe("无法暂停快捷键");
    await r.play(["+ControlLeft", "+KeyK"]);
    expect(r.saved).toEqual([]);
  });

  it("reports a refused save and shows the shortcut it had", async () => {
    const r = renderRecorder({ saveFails: true });
    await r.start();
    await r.play(["+ControlLeft", "+KeyK"]);
    expect(r.saved).toEqual(["ControlLeft+KeyK"]);
    expect(r.errors.at(-1)).toBe("快捷键注册失败：可能已被系统或其他程序占用");
    expect(r.button().textContent).toBe("Left-Ctrl + J");
    expect(r.button().disabled).toBe(false);
  });

  it("gives the shortcut back when the page goes away while recording", async () => {
    const r = renderRecorder();
    await r.start();
    act(() => root.render(<div />));
    await flush();
    expect(r.switched).toEqual([true, false]);
  });
});
