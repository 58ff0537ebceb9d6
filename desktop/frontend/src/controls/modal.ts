import { useLayoutEffect, type RefObject } from "react";
import { ancestorsOf, focusLost, keepTabInside, lastFocused, rememberFocus, returnFocus } from "./focus";

const FIELDS = "input:not([disabled]):not([type=hidden]), textarea:not([disabled]), select:not([disabled])";
// The open modal surfaces, the latest last: only the top one keeps Tab inside itself.
const open: HTMLElement[] = [];

// While a modal surface is open the app content is inert, Tab goes round inside the surface and a
// focus that falls to the body (a control disabled while a command runs) comes back to it; on
// closing, the marks this surface set are removed and the focus goes back to where it was.
export function useModalSurface(ref: RefObject<HTMLElement | null>, initialFocus?: () => HTMLElement | null) {
  useLayoutEffect(() => {
    rememberFocus();
    const surface = ref.current;
    const active =
      document.activeElement instanceof HTMLElement && !focusLost() ? document.activeElement : null;
    // Opened while the focus was on the body (the opener was disabled by its own command): the
    // control the user last focused opened it.
    const remembered = lastFocused();
    const previous = active ?? (remembered && !surface?.contains(remembered) ? remembered : null);
    const previousAncestors = ancestorsOf(previous);
    const marked: HTMLElement[] = [];
    for (const app of Array.from(document.querySelectorAll<HTMLElement>(".larkwell-app"))) {
      if (app.inert || (surface && app.contains(surface))) continue;
      app.inert = true;
      marked.push(app);
    }
    if (surface && !surface.hasAttribute("tabindex")) surface.tabIndex = -1;
    const target = initialFocus?.() ?? surface?.querySelector<HTMLElement>(FIELDS) ?? surface;
    target?.focus({ preventScroll: true });

    if (surface) open.push(surface);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !surface || open[open.length - 1] !== surface) return;
      // A popover of the surface (a list, a menu) drawn in its own portal handles its own keys.
      if (!focusLost() && !surface.contains(document.activeElement)) return;
      keepTabInside(surface, event);
    };
    let frame = 0;
    const pullBack = () => {
      frame = 0;
      if (surface && surface.isConnected && open[open.length - 1] === surface && focusLost())
        surface.focus({ preventScroll: true });
    };
    const observer = new MutationObserver(() => {
      if (frame === 0) frame = requestAnimationFrame(pullBack);
    });
    if (surface)
      observer.observe(surface, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: ["disabled", "hidden"],
      });
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      observer.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
      const at = surface ? open.lastIndexOf(surface) : -1;
      if (at >= 0) open.splice(at, 1);
      for (const app of marked) app.inert = false;
      const hadFocus = focusLost() || (surface?.contains(document.activeElement) ?? false);
      if (hadFocus) returnFocus(previous, previousAncestors);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- set up once per opening: later renders must not move the focus again
  }, []);
}
