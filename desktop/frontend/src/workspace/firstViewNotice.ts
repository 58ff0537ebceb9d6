import { subscribe, type Listen } from "../services/commandClient";
import { EVENTS } from "../services/events";

// The main window's word to the ball on its first view: whether it has been drawn, on the ball's
// asking and once more when this page starts to listen, and at once when it is. The ball holds
// its first read back while a first view is to come (floating/mainFirstView.ts).

type EmitTo = (target: string, event: string, payload: unknown) => Promise<unknown>;

const BALL = "floating";
let shown = false;
let tell: EmitTo | null = null;

function say(): void {
  void tell?.(BALL, EVENTS.mainFirstView, shown).catch(() => undefined);
}

// For the life of the page, from the start of its script.
export function answerFirstViewAsks(listen: Listen, emitTo: EmitTo): void {
  tell = emitTo;
  // Never released; a failed listen leaves the ball to its own reading.
  subscribe(listen, EVENTS.mainFirstViewAsked, say, undefined, say);
}

export function firstViewShown(): void {
  if (shown) return;
  shown = true;
  say();
}
