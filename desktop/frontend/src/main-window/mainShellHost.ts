import type { Invoke, Listen } from "../services/commandClient";
import type { InterfaceScaleStore } from "../shared/interfaceScale";

// What the main window's shell needs of the host it runs in, in a file of its own so that the
// shell's hooks can name it without importing the shell.

export interface MainShellHost {
  invoke: Invoke;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
  emitTo: (target: string, event: string, payload?: unknown) => Promise<unknown>;
  hideWindow: () => Promise<unknown>;
  isMaximized: () => Promise<boolean>;
  onResized: (handler: () => void) => Promise<() => void>;
  // The window's own buttons and its drag regions; absent, they do nothing.
  minimize?: () => Promise<unknown>;
  toggleMaximize?: () => Promise<unknown>;
  closeWindow?: () => Promise<unknown>;
  startDragging?: () => Promise<unknown>;
  isVisible?: () => Promise<boolean>;
  onFocusChanged?: (handler: (focused: boolean) => void) => Promise<() => void>;
  // The main window's interface scale; the page's own store when absent.
  scaleStore?: InterfaceScaleStore;
}
