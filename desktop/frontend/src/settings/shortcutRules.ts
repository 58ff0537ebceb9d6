// The capture shortcut's text form: key names and their aliases, the canonical text, the rules a
// new shortcut must pass (those of Windows), its display, and the recording machine that turns
// key presses into a candidate.

type Family = "Control" | "Shift" | "Alt" | "Meta";

export const MODIFIER_ORDER = [
  "ControlLeft",
  "ControlRight",
  "ShiftLeft",
  "ShiftRight",
  "AltLeft",
  "AltRight",
  "MetaLeft",
  "MetaRight",
] as const;

const FAMILY_OF: Record<string, Family> = {
  ControlLeft: "Control",
  ControlRight: "Control",
  ShiftLeft: "Shift",
  ShiftRight: "Shift",
  AltLeft: "Alt",
  AltRight: "Alt",
  MetaLeft: "Meta",
  MetaRight: "Meta",
};

const FAMILY_LEFT: Record<Family, string> = {
  Control: "ControlLeft",
  Shift: "ShiftLeft",
  Alt: "AltLeft",
  Meta: "MetaLeft",
};

const range = (prefix: string, from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${from + i}`);
const LETTERS = Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`);

export const MOUSE_CODES = ["XButton1", "XButton2", "MButton"] as const;

const SUPPORTED_MAIN = new Set<string>([
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "Insert",
  "Delete",
  "CapsLock",
  "Pause",
  "ScrollLock",
  "NumLock",
  "ContextMenu",
  ...MOUSE_CODES,
  "BrowserBack",
  "BrowserForward",
  ...range("F", 1, 24),
  ...LETTERS,
  ...range("Digit", 0, 9),
  "Space",
  "Escape",
  "Tab",
  "Enter",
  "Backspace",
]);

const MEDIA_AND_BROWSER = [
  "AudioVolumeDown",
  "AudioVolumeUp",
  "AudioVolumeMute",
  "MediaPlay",
  "MediaPause",
  "MediaPlayPause",
  "MediaStop",
  "MediaTrackNext",
  "MediaTrackPrevious",
  "BrowserRefresh",
  "BrowserHome",
  "BrowserSearch",
  "BrowserFavorites",
  "BrowserStop",
];

const UNSUPPORTED = new Set<string>([
  ...MEDIA_AND_BROWSER,
  "Fn",
  ...range("Numpad", 0, 9),
  "NumpadAdd",
  "NumpadSubtract",
  "NumpadMultiply",
  "NumpadDivide",
  "NumpadDecimal",
  "NumpadEnter",
]);

const ALIASES: Record<string, string> = {
  rightalt: "AltRight",
  right_alt: "AltRight",
  ralt: "AltRight",
  altright: "AltRight",
  control: "ControlLeft",
  ctrl: "ControlLeft",
  controlleft: "ControlLeft",
  ctrlleft: "ControlLeft",
  controlright: "ControlRight",
  ctrlright: "ControlRight",
  shift: "ShiftLeft",
  shiftleft: "ShiftLeft",
  shiftright: "ShiftRight",
  alt: "AltLeft",
  option: "AltLeft",
  altleft: "AltLeft",
  meta: "MetaLeft",
  super: "MetaLeft",
  cmd: "MetaLeft",
  command: "MetaLeft",
  metaleft: "MetaLeft",
  superleft: "MetaLeft",
  cmdleft: "MetaLeft",
  metaright: "MetaRight",
  superright: "MetaRight",
  cmdright: "MetaRight",
  space: "Space",
  arrowup: "ArrowUp",
  up: "ArrowUp",
  arrowdown: "ArrowDown",
  down: "ArrowDown",
  arrowleft: "ArrowLeft",
  left: "ArrowLeft",
  arrowright: "ArrowRight",
  right: "ArrowRight",
  esc: "Escape",
  escape: "Escape",
  return: "Enter",
  backspace: "Backspace",
  tab: "Tab",
  capslock: "CapsLock",
  contextmenu: "ContextMenu",
  insert: "Insert",
  delete: "Delete",
  home: "Home",
  end: "End",
  pageup: "PageUp",
  pagedown: "PageDown",
  scrolllock: "ScrollLock",
  numlock: "NumLock",
  pause: "Pause",
  pausebreak: "Pause",
  xbutton1: "XButton1",
  xbutton2: "XButton2",
  mbutton: "MButton",
  fn: "Fn",
  ...Object.fromEntries(
    [...MEDIA_AND_BROWSER, "BrowserBack", "BrowserForward"].map((code) => [code.toLowerCase(), code]),
  ),
};

export const isModifier = (code: string) => Object.prototype.hasOwnProperty.call(FAMILY_OF, code);
const isMouse = (code: string) => (MOUSE_CODES as readonly string[]).includes(code);

export function normalizeKeyName(text: string): string {
  const name = text.trim();
  if (name === "") return "";
  const alias = ALIASES[name.toLowerCase()];
  if (alias) return alias;
  if (/^[a-z]$/i.test(name)) return `Key${name.toUpperCase()}`;
  if (/^[0-9]$/.test(name)) return `Digit${name}`;
  if (/^key[a-z]$/i.test(name)) return `Key${name.slice(3).toUpperCase()}`;
  if (/^digit[0-9]$/i.test(name)) return `Digit${name.slice(5)}`;
  if (/^f([1-9]|1[0-9]|2[0-4])$/i.test(name)) return name.toUpperCase();
  // An unsupported key written exactly keeps its name, and so does any other text: the rules
  // then refuse what is not a key.
  return name;
}

function sortCodes(codes: readonly string[]): string[] {
  const modifiers = codes
    .filter(isModifier)
    .map((code, i) => ({ code, i }))
    .sort(
      (a, b) =>
        MODIFIER_ORDER.indexOf(a.code as never) - MODIFIER_ORDER.indexOf(b.code as never) || a.i - b.i,
    )
    .map((entry) => entry.code);
  return [...modifiers, ...codes.filter((code) => !isModifier(code))];
}

function canonicalCodes(text: string): string[] {
  return text
    .replace(/\s+/g, "")
    .replace(/-/g, "+")
    .split("+")
    .filter((part) => part !== "")
    .map(normalizeKeyName)
    .filter((code) => code !== "");
}

function joinCanonical(codes: readonly string[]): string {
  if (codes.length === 1 && codes[0] === "AltRight") return "right_alt";
  return sortCodes(codes).join("+");
}

export function canonicalShortcut(text: string): string {
  return joinCanonical(canonicalCodes(text));
}

export type ValidationKind = "ok" | "empty" | "invalid_format" | "unsupported" | "system_reserved";

export interface ShortcutValidation {
  kind: ValidationKind;
  normalized: string;
  message: string;
}

export const SHORTCUT_MESSAGES = {
  empty: "快捷键不能为空",
  format: "快捷键格式无效：只能包含修饰键和一个主键",
  unsupported: "暂不支持此按键",
  reserved: "该快捷键是系统保留组合，无法使用",
  loneModifier: "单独修饰键无法作为新的快捷键",
  mouseAlone: "鼠标按键只能单独使用，不能和键盘修饰键组合",
  needsModifier: "字母、数字和输入键需要搭配修饰键",
} as const;

export function validateShortcut(text: string): ShortcutValidation {
  const normalized = canonicalShortcut(text);
  const result = (kind: ValidationKind, message = ""): ShortcutValidation => ({ kind, normalized, message });
  const parts = text.replace(/\s+/g, "").replace(/-/g, "+").split("+");
  if (parts.every((part) => part === "")) return result("empty", SHORTCUT_MESSAGES.empty);
  if (parts.some((part) => part === "")) return result("invalid_format", SHORTCUT_MESSAGES.format);
  if (normalized === "") return result("empty", SHORTCUT_MESSAGES.empty);
  if (normalized === "right_alt") return result("ok");

  const codes = canonicalCodes(text);
  const modifiers = codes.filter(isModifier);
  const mains = codes.filter((code) => !isModifier(code));
  const families = modifiers.map((code) => FAMILY_OF[code]);
  if (new Set(families).size !== families.length || mains.length > 1)
    return result("invalid_format", SHORTCUT_MESSAGES.format);
  const main = mains[0];
  if (main !== undefined && !SUPPORTED_MAIN.has(main))
    return result("unsupported", SHORTCUT_MESSAGES.unsupported);

  const has = (family: Family) => families.includes(family);
  if (main !== undefined) {
    const reserved =
      has("Meta") ||
      (has("Control") && has("Alt") && main === "Delete") ||
      (has("Control") && main === "Escape") ||
      (has("Alt") && ["F4", "Tab", "Escape", "Space"].includes(main));
    if (reserved) return result("system_reserved", SHORTCUT_MESSAGES.reserved);
  }

  if (main === undefined) {
    if (modifiers.length >= 2) return result("ok");
    const lone = modifiers[0];
    const allowed =
      text.trim().toLowerCase() === "shift" ||
      ["ControlLeft", "ControlRight", "AltLeft", "AltRight"].includes(lone);
    return allowed ? result("ok") : result("system_reserved", SHORTCUT_MESSAGES.loneModifier);
  }
  if (isMouse(main) && modifiers.length > 0) return result("invalid_format", SHORTCUT_MESSAGES.mouseAlone);
  if (
    modifiers.length === 0 &&
    (/^(Key[A-Z]|Digit[0-9])$/.test(main) || ["Enter", "Tab", "Backspace", "Escape"].includes(main))
  ) {
    return result("invalid_format", SHORTCUT_MESSAGES.needsModifier);
  }
  return result("ok");
}

const DISPLAY: Record<string, string> = {
  right_alt: "Right-Alt",
  AltRight: "Right-Alt",
  AltLeft: "Left-Alt",
  ControlLeft: "Left-Ctrl",
  ControlRight: "Right-Ctrl",
  ShiftLeft: "Left-Shift",
  ShiftRight: "Right-Shift",
  MetaLeft: "Left-Win",
  MetaRight: "Right-Win",
  Space: "Space",
  ContextMenu: "Menu",
  XButton1: "Mouse-1",
  XButton2: "Mouse-2",
  MButton: "Mouse-Middle",
  BrowserBack: "Browser-Back",
  BrowserForward: "Browser-Forward",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

function displayName(code: string): string {
  if (DISPLAY[code]) return DISPLAY[code];
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return code;
}

export const LEGACY_SHIFT_LABEL = "兼容旧版 Shift 快捷键，建议改为组合键";

export function shortcutLabel(text: string): string {
  const canonical = canonicalShortcut(text);
  if (canonical === "ShiftLeft") return LEGACY_SHIFT_LABEL;
  return canonical
    .split("+")
    .filter((code) => code !== "")
    .map(displayName)
    .join(" + ");
}

export interface KeyLike {
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

// The event's key, when it is one the rules know at all.
export function eventCode(event: Pick<KeyLike, "code">): string | null {
  const code = normalizeKeyName(event.code ?? "");
  if (code === "") return null;
  return SUPPORTED_MAIN.has(code) || isModifier(code) || UNSUPPORTED.has(code) ? code : null;
}

export function eventCombination(event: KeyLike, held: readonly string[]): string | null {
  const code = eventCode(event);
  if (code === null) return null;
  if (code === "AltRight" && !event.ctrlKey && !event.shiftKey && !event.metaKey) return "right_alt";
  const collected: string[] = [];
  const flags: [Family, boolean][] = [
    ["Control", event.ctrlKey],
    ["Shift", event.shiftKey],
    ["Alt", event.altKey],
    ["Meta", event.metaKey],
  ];
  for (const [family, on] of flags) {
    if (!on) continue;
    const ofFamily = held.filter((h) => FAMILY_OF[h] === family);
    if (ofFamily.length > 0) collected.push(...ofFamily);
    else collected.push(FAMILY_OF[code] === family ? code : FAMILY_LEFT[family]);
  }
  if (isModifier(code)) {
    if (!collected.includes(code)) collected.push(code);
    return joinCanonical(collected);
  }
  const modifiers = sortCodes(collected).join("+");
  return modifiers === "" ? code : `${modifiers}+${code}`;
}

export interface RecordingState {
  pressedModifiers: string[];
  capturedModifiers: string[];
  mainKeyAttempted: boolean;
}

export const freshRecording = (): RecordingState => ({
  pressedModifiers: [],
  capturedModifiers: [],
  mainKeyAttempted: false,
});

export type RecordingStep =
  | { result: "pending"; candidate: string | null; state: RecordingState }
  | { result: "complete"; candidate: string; state: RecordingState }
  | { result: "unsupported"; state: RecordingState }
  | { result: "reset"; state: RecordingState };

const withAdded = (list: readonly string[], code: string) =>
  list.includes(code) ? [...list] : [...list, code];

export function recordKeyDown(state: RecordingState, event: KeyLike): RecordingStep {
  const code = eventCode(event);
  if (code !== null && isModifier(code)) {
    const next = {
      ...state,
      pressedModifiers: withAdded(state.pressedModifiers, code),
      capturedModifiers: withAdded(state.capturedModifiers, code),
    };
    return { result: "pending", candidate: joinCanonical(next.capturedModifiers), state: next };
  }
  const next = { ...state, mainKeyAttempted: true };
  const combination = eventCombination(event, state.pressedModifiers);
  return combination === null
    ? { result: "unsupported", state: next }
    : { result: "complete", candidate: combination, state: next };
}

export function recordKeyUp(state: RecordingState, event: KeyLike): RecordingStep {
  const code = eventCode(event);
  if (code === null || !isModifier(code)) return { result: "pending", candidate: null, state };
  const next = { ...state, pressedModifiers: state.pressedModifiers.filter((held) => held !== code) };
  if (next.pressedModifiers.length > 0 || next.capturedModifiers.length === 0)
    return { result: "pending", candidate: null, state: next };
  if (next.mainKeyAttempted) return { result: "reset", state: freshRecording() };
  return { result: "complete", candidate: joinCanonical(next.capturedModifiers), state: freshRecording() };
}

// A key the back end saw while the page could not (a system key or a mouse button).
export function recordReported(state: RecordingState, reported: string): string | null {
  const code = normalizeKeyName(reported);
  if (code === "") return null;
  return joinCanonical([...state.pressedModifiers, code]);
}
