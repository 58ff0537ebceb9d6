import { invokeCommand, listenEvent } from "../services/backend";
import { currentWindow, emit, emitTo } from "../services/platform";
import type { MainShellHost } from "./mainShellHost";

// The main shell bound to the host this page runs in.
export function platformMainShellHost(): MainShellHost {
  return {
    invoke: invokeCommand,
    listen: listenEvent,
    emit: (event, payload) => emit(event, payload),
    emitTo: (target, event, payload) => emitTo(target, event, payload),
    hideWindow: () => currentWindow().hide(),
    isMaximized: () => currentWindow().isMaximized(),
    onResized: (handler) => currentWindow().onResized(() => handler()),
    minimize: () => currentWindow().minimize(),
    toggleMaximize: () => currentWindow().toggleMaximize(),
    closeWindow: () => currentWindow().close(),
    startDragging: () => currentWindow().startDragging(),
    isVisible: () => currentWindow().isVisible(),
    onFocusChanged: (handler) => currentWindow().onFocusChanged(handler),
  };
}
