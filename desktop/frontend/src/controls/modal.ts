import { useLayoutEffect, type RefObject } from "react";

const FIELDS = "input:not([disabled]):not([type=hidden]), textarea:not([disabled]), select:not([disabled])";

// While a modal surface is open the app content is inert; on closing, the marks this surface set
// are removed and the focus goes back to where it was.
export function useModalSurface(ref: RefObject<HTMLElement | null>, initialFocus?: () => HTMLElement | null) {
  useLayoutEffect(() => {
    const surface = ref.current;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const marked: HTMLElement[] = [];
    for (const app of Array.from(document.querySelectorAll<HTMLElement>(".larkwell-app"))) {
      if (app.inert || (surface && app.contains(surface))) continue;
      app.inert = true;
      marked.push(app);
    }
    const target = initialFocus?.() ?? surface?.querySelector<HTMLElement>(FIELDS) ?? surface;
    target?.focus({ preventScroll: true });
    return () => {
      for (const app of marked) app.inert = false;
      if (previous && previous.isConnected) previous.focus({ preventScroll: true });
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- set up once per opening: later renders must not move the focus again
  }, []);
}
