import { invokeCommand, listenEvent } from "../services/backend";
import { currentWindow, emit } from "../services/platform";
import type { FloatingHost } from "./floatingHost";

// The floating window bound to the host this page runs in.
export function platformFloatingHost(): FloatingHost {
  return {
    invoke: invokeCommand,
    listen: listenEvent,
    emit: (event, payload) => emit(event, payload),
    onFocusChanged: (handler) => currentWindow().onFocusChanged(handler),
    renewPaint: () => currentWindow().renewPaint(),
  };
}
