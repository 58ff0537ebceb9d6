import type { Invoke, Listen } from "../services/commandClient";

// What the floating window needs of the host it runs in, in a file of its own so that the window's
// hooks and controller can name it without importing the window.

export interface FloatingHost {
  invoke: Invoke;
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
  onFocusChanged?: (handler: (focused: boolean) => void) => Promise<() => void>;
  // Has the window's picture of the page drawn afresh: where the screen keeps what the page painted
  // before, once what the figure draws has changed.
  renewPaint?: () => Promise<void>;
}
