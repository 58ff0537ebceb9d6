import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { focusLost } from "../controls/focus";
import { anchoredMenuPlace, pointMenuPlace, type MenuPlace } from "./placement";

// A menu of the floating panel, drawn inside its card or row (so that the window's overlay report
// covers it): against its button or at a point, invisible until placed, placed again when it or
// the window changes size, with the keyboard walk of the task card's menus.

export type FloatMenuAnchor =
  { kind: "button"; element: HTMLElement; limit?: number } | { kind: "point"; x: number; y: number };

export interface FloatMenuProps {
  label: string;
  className?: string;
  anchor: FloatMenuAnchor;
  inside: RefObject<HTMLElement | null>[];
  onClose: (reason: "escape" | "tab" | "outside" | "scroll" | "blur") => void;
  children: ReactNode;
}

function items(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])'));
}

export function FloatMenu({ label, className, anchor, inside, onClose, children }: FloatMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const menu = ref.current;
    if (!menu) return;
    const measure = () => {
      const vp = { width: window.innerWidth, height: window.innerHeight };
      const size = { width: menu.offsetWidth, height: menu.scrollHeight };
      if (anchor.kind === "button") {
        const r = anchor.element.getBoundingClientRect();
        setPlace(anchoredMenuPlace(r, vp, size, anchor.limit ?? 360));
      } else setPlace(pointMenuPlace(anchor, vp, size));
    };
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(menu);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [anchor]);

  // The menu is hidden until placed, and a hidden item cannot take the focus: focus it once shown.
  const shown = place !== null;
  const focused = useRef(false);
  useEffect(() => {
    if (!shown || focused.current || !ref.current) return;
    focused.current = true;
    items(ref.current)[0]?.focus({ preventScroll: true });
  }, [shown]);
  // Items that change under the focus (the delete confirmation takes the items' place) hand it to
  // the first of the new ones rather than to the page body.
  useLayoutEffect(() => {
    if (focused.current && ref.current && focusLost()) items(ref.current)[0]?.focus({ preventScroll: true });
  });

  useEffect(() => {
    const menu = ref.current;
    const outside = (target: EventTarget | null) =>
      !(target instanceof Node) ||
      (!menu?.contains(target) && !inside.some((r) => r.current?.contains(target)));
    const onPress = (e: PointerEvent) => {
      if (outside(e.target)) close.current("outside");
    };
    const onScroll = (e: Event) => {
      if (outside(e.target)) close.current("scroll");
    };
    const onBlur = () => close.current("blur");
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("blur", onBlur);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("blur", onBlur);
    };
    // The menu opens once; its anchor's later changes only move it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const menu = ref.current;
    if (!menu) return;
    const list = items(menu);
    const at = list.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => {
      e.preventDefault();
      list[(i + list.length) % list.length]?.focus();
    };
    if (e.key === "ArrowDown") go(at + 1);
    else if (e.key === "ArrowUp") go(at <= 0 ? list.length - 1 : at - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(list.length - 1);
    else if (e.key === "Tab") close.current("tab");
    else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close.current("escape");
    }
  };

  return (
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      className={`ostrel-float-moremenu${className ? ` ${className}` : ""}`}
      onKeyDown={onKeyDown}
      style={
        place
          ? { left: place.left, top: place.top, maxWidth: place.maxWidth, maxHeight: place.maxHeight }
          : { left: 0, top: 0, visibility: "hidden" }
      }
    >
      {children}
    </div>
  );
}
