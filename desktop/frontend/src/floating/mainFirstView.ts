import { subscribe, type Listen, type Unlisten } from "../services/commandClient";
import { EVENTS } from "../services/events";

// The ball's first read of its tasks waits for the main window's first view while that window is
// showing and drawing it. The two pages share one web process on the desktop host: at 100,000
// tasks the ball's whole list (tens of megabytes and most of a second of the store) arrived
// beside the main window's first answers and held its first card back by more than a second.
// A ball whose main window is hidden, gone or silent reads at once.

export interface MainFirstViewDeps {
  listen: Listen;
  emit: (event: string, payload?: unknown) => Promise<unknown>;
  mainVisible: () => Promise<unknown>;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

// How long a showing main window has to say that its first view is still to come; its page
// answers within a round trip unless it is not running.
export const ANSWER_WAIT_MS = 1500;
// The longest the ball waits for a first view said to be coming, should its word be lost.
export const LONGEST_WAIT_MS = 20_000;

export function afterMainFirstView(deps: MainFirstViewDeps): Promise<void> {
  const setTimer = deps.setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const clearTimer =
    deps.clearTimer ?? ((handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  return new Promise((resolve) => {
    let open = false;
    let coming = false;
    let releases: Unlisten[] = [];
    const timers: unknown[] = [];
    const go = () => {
      if (open) return;
      open = true;
      for (const timer of timers) clearTimer(timer);
      for (const release of releases) release();
      releases = [];
      resolve();
    };
    timers.push(setTimer(go, LONGEST_WAIT_MS));
    // The main window is asked only once both answers can be heard.
    const heard = new Promise<void>((bothHeard, failed) => {
      let unheard = 2;
      const oneHeard = () => {
        unheard -= 1;
        if (unheard === 0) bothHeard();
      };
      releases = [
        subscribe<unknown>(
          deps.listen,
          EVENTS.mainFirstView,
          (shown) => {
            if (shown === true) go();
            else coming = true;
          },
          failed,
          oneHeard,
        ),
        subscribe<unknown>(
          deps.listen,
          EVENTS.mainVisibility,
          (visible) => {
            if (visible === false) go();
          },
          failed,
          oneHeard,
        ),
      ];
      // An answer heard as the listens were made has opened the way already.
      if (open) {
        for (const release of releases) release();
        releases = [];
      }
    });
    heard
      .then(() => {
        if (open) return;
        return deps.mainVisible().then((visible) => {
          if (visible !== true) return go();
          timers.push(
            setTimer(() => {
              if (!coming) go();
            }, ANSWER_WAIT_MS),
          );
          return deps.emit(EVENTS.mainFirstViewAsked).then(() => undefined);
        });
      })
      .catch(go);
  });
}
