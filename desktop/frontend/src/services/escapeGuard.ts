import { EVENTS } from "./events";
const IME_KEY_CODE = 229;

function composing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === IME_KEY_CODE;
}

// Escape hides the main window, but never while an input method is composing (Escape then cancels
// the composition and must reach it untouched), never on key repeat, never with a modifier.
export function EscapeGuard(target: EventTarget, blocked: () => boolean, action: () => void): () => void {
  const capture = (raw: Event) => {
    const event = raw as KeyboardEvent;
    if (event.key !== "Escape") return;
    if (composing(event)) {
      event.stopImmediatePropagation();
      return;
    }
    if (event.repeat) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  };
  const bubble = (raw: Event) => {
    const event = raw as KeyboardEvent;
    if (event.key !== "Escape" || event.defaultPrevented || composing(event) || event.repeat) return;
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (blocked()) return;
    event.preventDefault();
    action();
  };
  target.addEventListener("keydown", capture, true);
  target.addEventListener("keydown", bubble, false);
  return () => {
    target.removeEventListener("keydown", capture, true);
    target.removeEventListener("keydown", bubble, false);
  };
}

export interface HideMainWindowDeps {
  hide: () => Promise<unknown>;
  emitToAll: (event: string, payload: unknown) => Promise<unknown>;
}

// The back end learns of a self-hide only through this event; a failure of either step is the
// caller's to show.
export async function hideMainWindowWith(deps: HideMainWindowDeps): Promise<void> {
  await deps.hide();
  await deps.emitToAll(EVENTS.mainVisibility, false);
}
