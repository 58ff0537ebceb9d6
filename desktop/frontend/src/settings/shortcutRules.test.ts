import { describe, expect, it } from "vitest";
import {
  canonicalShortcut,
  eventCode,
  freshRecording,
  recordKeyDown,
  recordKeyUp,
  recordReported,
  shortcutLabel,
  validateShortcut,
  type KeyLike,
  type RecordingState,
  type RecordingStep,
} from "./shortcutRules";

describe("shortcut rules", () => {
  // [input, kind, normalized, message]; one or more rows per rule, in the rules' order.
  const table: [string, string, string, string][] = [
    // 1. blank, or nothing between the separators
    ["", "empty", "", "快捷键不能为空"],
    ["  +  + ", "empty", "", "快捷键不能为空"],
    // 2. an empty part
    ["Ctrl++K", "invalid_format", "ControlLeft+KeyK", "快捷键格式无效：只能包含修饰键和一个主键"],
    ["ctrl+k+", "invalid_format", "ControlLeft+KeyK", "快捷键格式无效：只能包含修饰键和一个主键"],
    // 4. a lone right Alt
    ["RightAlt", "ok", "right_alt", ""],
    ["AltRight", "ok", "right_alt", ""],
    // 5. two of one family, more than one main key
    [
      "ctrl+ctrlright+a",
      "invalid_format",
      "ControlLeft+ControlRight+KeyA",
      "快捷键格式无效：只能包含修饰键和一个主键",
    ],
    ["ctrl+a+b", "invalid_format", "ControlLeft+KeyA+KeyB", "快捷键格式无效：只能包含修饰键和一个主键"],
    // 6. a main key the system cannot register
    ["win", "unsupported", "win", "暂不支持此按键"],
    ["ctrl+numpad1", "unsupported", "ControlLeft+numpad1", "暂不支持此按键"],
    ["ctrl+MediaPlay", "unsupported", "ControlLeft+MediaPlay", "暂不支持此按键"],
    // 7. reserved by the system
    ["alt+tab", "system_reserved", "AltLeft+Tab", "该快捷键是系统保留组合，无法使用"],
    ["ctrl+esc", "system_reserved", "ControlLeft+Escape", "该快捷键是系统保留组合，无法使用"],
    ["ctrl+shift+esc", "system_reserved", "ControlLeft+ShiftLeft+Escape", "该快捷键是系统保留组合，无法使用"],
    ["ctrl+alt+delete", "system_reserved", "ControlLeft+AltLeft+Delete", "该快捷键是系统保留组合，无法使用"],
    ["meta+a", "system_reserved", "MetaLeft+KeyA", "该快捷键是系统保留组合，无法使用"],
    ["alt+f4", "system_reserved", "AltLeft+F4", "该快捷键是系统保留组合，无法使用"],
    ["shift+alt+space", "system_reserved", "ShiftLeft+AltLeft+Space", "该快捷键是系统保留组合，无法使用"],
    // 8. modifiers alone
    ["alt", "ok", "AltLeft", ""],
    ["ctrlright", "ok", "ControlRight", ""],
    ["shift", "ok", "ShiftLeft", ""],
    ["ShiftLeft", "system_reserved", "ShiftLeft", "单独修饰键无法作为新的快捷键"],
    ["shiftright", "system_reserved", "ShiftRight", "单独修饰键无法作为新的快捷键"],
    ["meta", "system_reserved", "MetaLeft", "单独修饰键无法作为新的快捷键"],
    ["alt+ctrl", "ok", "ControlLeft+AltLeft", ""],
    // 9. a mouse button with a modifier
    ["ctrl+xbutton1", "invalid_format", "ControlLeft+XButton1", "鼠标按键只能单独使用，不能和键盘修饰键组合"],
    // 10. typing keys need a modifier
    ["a", "invalid_format", "KeyA", "字母、数字和输入键需要搭配修饰键"],
    ["7", "invalid_format", "Digit7", "字母、数字和输入键需要搭配修饰键"],
    ["return", "invalid_format", "Enter", "字母、数字和输入键需要搭配修饰键"],
    // 11. everything else
    ["ctrl + shift + k", "ok", "ControlLeft+ShiftLeft+KeyK", ""],
    ["ShiftLeft+ControlLeft+KeyA", "ok", "ControlLeft+ShiftLeft+KeyA", ""],
    ["ctrl-shift-f1", "ok", "ControlLeft+ShiftLeft+F1", ""],
    ["f8", "ok", "F8", ""],
    ["xbutton1", "ok", "XButton1", ""],
    ["space", "ok", "Space", ""],
    ["up", "ok", "ArrowUp", ""],
  ];
  it.each(table)("%j is %s", (input, kind, normalized, message) => {
    expect(validateShortcut(input)).toEqual({ kind, normalized, message });
  });

  it.each([
    ["right_alt", "Right-Alt"],
    ["ControlLeft+ShiftLeft+KeyK", "Left-Ctrl + Left-Shift + K"],
    ["XButton1", "Mouse-1"],
    ["F8", "F8"],
    ["MetaRight+ContextMenu", "Right-Win + Menu"],
    ["AltLeft+Digit3", "Left-Alt + 3"],
    ["shift", "兼容旧版 Shift 快捷键，建议改为组合键"],
  ])("%s is shown as %s", (text, label) => {
    expect(shortcutLabel(text)).toBe(label);
  });

  it("puts modifiers in their order before the main keys, which keep theirs", () => {
    expect(canonicalShortcut("KeyB+ShiftLeft+KeyA+ControlRight+ControlLeft")).toBe(
      "ControlLeft+ControlRight+ShiftLeft+KeyB+KeyA",
    );
  });

  it("knows an event's key only when the rules do", () => {
    expect(eventCode({ code: "KeyQ" })).toBe("KeyQ");
    expect(eventCode({ code: "Numpad4" })).toBe("Numpad4");
    expect(eventCode({ code: "ShiftRight" })).toBe("ShiftRight");
    expect(eventCode({ code: "IntlBackslash" })).toBeNull();
    expect(eventCode({ code: "" })).toBeNull();
  });
});

describe("recording machine", () => {
  const key = (code: string, flags: Partial<KeyLike> = {}): KeyLike => ({
    code,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...flags,
  });
  type Step = ["down" | "up", KeyLike];
  const play = (steps: Step[]) => {
    let state: RecordingState = freshRecording();
    const results: RecordingStep[] = [];
    for (const [kind, event] of steps) {
      const step = kind === "down" ? recordKeyDown(state, event) : recordKeyUp(state, event);
      state = step.state;
      results.push(step);
    }
    return results;
  };

  it("records Ctrl and Alt pressed and released together without a main key", () => {
    const steps = play([
      ["down", key("ControlLeft", { ctrlKey: true })],
      ["down", key("AltLeft", { ctrlKey: true, altKey: true })],
      ["up", key("ControlLeft", { altKey: true })],
      ["up", key("AltLeft")],
    ]);
    expect(steps.map((s) => s.result)).toEqual(["pending", "pending", "pending", "complete"]);
    expect(steps[3]).toMatchObject({ candidate: "ControlLeft+AltLeft" });
  });

  it("records nothing after an unsupported key once the modifier is released", () => {
    const steps = play([
      ["down", key("ControlLeft", { ctrlKey: true })],
      ["down", key("MediaPlayPause", { ctrlKey: true })],
      ["up", key("ControlLeft")],
    ]);
    expect(steps[1]).toMatchObject({ result: "complete", candidate: "ControlLeft+MediaPlayPause" });
    expect(validateShortcut("ControlLeft+MediaPlayPause").message).toBe("暂不支持此按键");
    expect(steps[2].result).toBe("reset");
  });

  it("builds the combination from the held keys, then the event's flags", () => {
    const [, , step] = play([
      ["down", key("ControlRight", { ctrlKey: true })],
      ["down", key("ShiftLeft", { ctrlKey: true, shiftKey: true })],
      ["down", key("KeyK", { ctrlKey: true, shiftKey: true, altKey: true })],
    ]);
    expect(step).toMatchObject({ result: "complete", candidate: "ControlRight+ShiftLeft+AltLeft+KeyK" });
    expect(play([["down", key("Digit1", { altKey: true })]])[0]).toMatchObject({
      candidate: "AltLeft+Digit1",
    });
  });

  it("gives no combination for a key the rules do not know", () => {
    expect(play([["down", key("IntlRo")]])[0].result).toBe("unsupported");
  });

  it("joins a key that the back end reported to the held modifiers", () => {
    const [step] = play([["down", key("ShiftLeft", { shiftKey: true })]]);
    expect(recordReported(step.state, "F13")).toBe("ShiftLeft+F13");
    expect(recordReported(freshRecording(), "XButton2")).toBe("XButton2");
    expect(recordReported(freshRecording(), " ")).toBeNull();
  });
});
