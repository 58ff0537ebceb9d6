// The web view's own context menu only makes sense where it can edit or copy something; everywhere
// else the program's own menus take its place.

const EDITABLE_INPUT_TYPES = new Set([
  "text",
  "search",
  "email",
  "url",
  "tel",
  "password",
  "number",
  "date",
  "datetime-local",
  "month",
  "time",
  "week",
]);

export type SelectionMode = "target" | "keyboard" | "pointer";

function elementOf(node: EventTarget | Node | null | undefined): Element | null {
  if (!node || typeof (node as Node).nodeType !== "number") return null;
  const asNode = node as Node;
  if (asNode.nodeType === Node.ELEMENT_NODE) return asNode as Element;
  return asNode.parentElement;
}

export function isEditableTarget(node: EventTarget | Node | null | undefined): boolean {
  const element = elementOf(node);
  if (!element) return false;
  const tag = element.tagName.toLowerCase();
  if (tag === "textarea") return !(element as HTMLTextAreaElement).disabled;
  if (tag === "input") {
    const input = element as HTMLInputElement;
    if (input.disabled) return false;
    const type = input.type || element.getAttribute("type")?.toLowerCase() || "text";
    return EDITABLE_INPUT_TYPES.has(type);
  }
  for (let at: Element | null = element; at; at = at.parentElement) {
    const value = at.getAttribute("contenteditable");
    if (value === null) continue;
    const lowered = value.toLowerCase();
    return lowered === "" || lowered === "true" || lowered === "plaintext-only";
  }
  return false;
}

function belongsTo(node: Node | null, doc: Document): boolean {
  return !!node && node.ownerDocument === doc && doc.contains(node);
}

function pointInRange(range: Range, x: number, y: number): boolean {
  for (const rect of Array.from(range.getClientRects())) {
    if (rect.width <= 0 || rect.height <= 0) continue;
    if (x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom) return true;
  }
  return false;
}

interface MenuEvent {
  target: EventTarget | null;
  button?: number;
  clientX?: number;
  clientY?: number;
}

function hasClientPoint(event: MenuEvent): boolean {
  return Number.isFinite(event.clientX) && Number.isFinite(event.clientY);
}

export function hasSelectedTextAt(event: MenuEvent, mode?: SelectionMode): boolean {
  const chosen: SelectionMode = mode ?? (event.button === 2 ? "pointer" : "keyboard");
  const target = elementOf(event.target);
  if (!target) return false;
  const doc = target.ownerDocument;
  const selection = doc.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount < 1) return false;
  if (selection.toString().trim() === "") return false;
  if (!belongsTo(selection.anchorNode, doc) || !belongsTo(selection.focusNode, doc)) return false;
  for (let i = 0; i < selection.rangeCount; i += 1) {
    const range = selection.getRangeAt(i);
    if (!belongsTo(range.startContainer, doc) || !belongsTo(range.endContainer, doc)) continue;
    if (!range.intersectsNode(target)) continue;
    if (chosen === "target") return true;
    if (chosen === "keyboard") {
      const active = doc.activeElement;
      if (!active) continue;
      const related = active === target || active.contains(target) || target.contains(active);
      if (related && range.intersectsNode(active)) return true;
      continue;
    }
    if (hasClientPoint(event) && pointInRange(range, event.clientX!, event.clientY!)) return true;
  }
  return false;
}

export function allowNativeMenu(event: MenuEvent, mode?: SelectionMode): boolean {
  return isEditableTarget(event.target) || hasSelectedTextAt(event, mode);
}

export function installContextMenuGate(doc: Document): () => void {
  const onContextMenu = (event: MouseEvent) => {
    if (event.defaultPrevented) return;
    if (!allowNativeMenu(event)) event.preventDefault();
  };
  doc.addEventListener("contextmenu", onContextMenu);
  return () => doc.removeEventListener("contextmenu", onContextMenu);
}
