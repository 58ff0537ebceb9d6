// What the selection windows take from their surroundings; tests give their own.
import type { Invoke, Listen } from "../services/commandClient";
import { cancelLayoutFrame, requestLayoutFrame } from "../shared/frames";
import type { PlayerAudio } from "./speechPlayer";

export interface SelectionHost {
  invoke: Invoke;
  listen: Listen;
  startDragging: () => Promise<unknown>;
  requestFrame?: (callback: () => void) => number;
  cancelFrame?: (handle: number) => void;
  createAudio?: () => PlayerAudio;
  now?: () => number;
}

export interface FrameClock {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

export function frameClock(host: Pick<SelectionHost, "requestFrame" | "cancelFrame">): FrameClock {
  return { request: host.requestFrame ?? requestLayoutFrame, cancel: host.cancelFrame ?? cancelLayoutFrame };
}

// Resolves after `count` frames; cancelled, it never resolves.
export function afterFrames(clock: FrameClock, count: number): { done: Promise<void>; cancel: () => void } {
  let handle = 0;
  let cancelled = false;
  const done = new Promise<void>((resolve) => {
    const step = (left: number) => {
      if (cancelled) return;
      if (left === 0) return resolve();
      handle = clock.request(() => step(left - 1));
    };
    step(count);
  });
  return {
    done,
    cancel: () => {
      cancelled = true;
      clock.cancel(handle);
    },
  };
}

// Measuring a size needs the layout; the views ask again on every render and on every observed
// resize, and the size key keeps repeats from reaching the back end.
export function observeSizes(elements: (Element | null | undefined)[], onChange: () => void): () => void {
  if (typeof ResizeObserver === "undefined") return () => undefined;
  const observer = new ResizeObserver(() => onChange());
  for (const element of elements) if (element) observer.observe(element);
  return () => observer.disconnect();
}

export function prefersReducedMotion(): boolean {
  return (
    typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches
  );
}
