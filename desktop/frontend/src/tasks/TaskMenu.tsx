import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { Portal } from "../controls/Portal";
import { placeAtPoint, placeNextTo } from "../shared/popoverPlacement";

// A card menu drawn in a portal: at the pointer (context menu) or next to its button. It stays
// invisible until placed, follows its own and the window's size, and closes on the usual ways out.

export type MenuAnchor = { kind: "point"; x: number; y: number } | { kind: "button"; element: HTMLElement };

export interface TaskMenuProps {
  id: string;
  label: string;
  className: string;
  anchor: MenuAnchor;
  align: "start" | "end";
  maxHeight: number;
  // Elements whose pointer presses do not count as outside (the trigger and its wrapper).
  inside: RefObject<HTMLElement | null>[];
  closeOnFocusOut?: boolean;
  focusFirst?: boolean;
  onClose: (reason: "escape" | "tab" | "outside" | "scroll" | "focus") => void;
  children: ReactNode;
}

type Placed = {
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
  maxHeight: number;
  maxWidth: number;
};

function enabledItems(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])'));
}

export function TaskMenu(props: TaskMenuProps) {
  const {
    id,
    label,
    className,
    anchor,
    align,
    maxHeight,
    inside,
    closeOnFocusOut = false,
    focusFirst = false,
    onClose,
    children,
  } = props;
  const menuRef = useRef<HTMLDivElement>(null);
  const [placed, setPlaced] = useState<Placed | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const insideRef = useRef(inside);
  insideRef.current = inside;

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const place = () => {
      const view = { width: window.innerWidth, height: window.innerHeight };
      const width = menu.offsetWidth;
      const height = menu.scrollHeight;
      if (anchor.kind === "point") {
        const at = placeAtPoint({ x: anchor.x, y: anchor.y }, width, height, view);
        setPlaced({ left: at.left, top: at.top, maxWidth: at.maxWidth, maxHeight: at.maxHeight });
        return;
      }
      const rect = anchor.element.getBoundingClientRect();
      const at = placeNextTo(
        rect,
        { gap: 7, align, minHeight: 140, maxHeight, padding: 12, floatingWidth: width },
        view,
      );
      if (at) setPlaced(at);
    };
    place();
    window.addEventListener("resize", place);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    observer?.observe(menu);
    return () => {
      window.removeEventListener("resize", place);
      observer?.disconnect();
    };
  }, [anchor, align, maxHeight]);

  // The menu is hidden until placed, and a hidden item cannot take the focus: focus it once shown.
  const shown = placed !== null;
  const focused = useRef(false);
  useEffect(() => {
    if (!focusFirst || !shown || focused.current || !menuRef.current) return;
    focused.current = true;
    enabledItems(menuRef.current)[0]?.focus({ preventScroll: true });
  }, [focusFirst, shown]);

  useEffect(() => {
    const isInside = (target: EventTarget | null) => {
      const node = target as Node | null;
      if (!node) return false;
      if (menuRef.current?.contains(node)) return true;
      return insideRef.current.some((ref) => ref.current?.contains(node));
    };
    const onPointerDown = (event: PointerEvent) => {
      if (!isInside(event.target)) closeRef.current("outside");
    };
    const onScroll = (event: Event) => {
      if (!menuRef.current?.contains(event.target as Node)) closeRef.current("scroll");
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("scroll", onScroll, true);
    };
  }, []);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const menu = menuRef.current;
    if (!menu) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closeRef.current("escape");
      return;
    }
    if (event.key === "Tab") {
      event.preventDefault();
      closeRef.current("tab");
      return;
    }
    const items = enabledItems(menu);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    let next = -1;
    if (event.key === "ArrowDown") next = at < 0 ? 0 : (at + 1) % items.length;
    else if (event.key === "ArrowUp")
      next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = items.length - 1;
    if (next >= 0) {
      event.preventDefault();
      items[next].focus();
    }
  };

  const style: CSSProperties = placed
    ? {
        position: "fixed",
        top: placed.top,
        bottom: placed.bottom,
        left: placed.left,
        right: placed.right,
        maxHeight: placed.maxHeight,
        maxWidth: placed.maxWidth,
      }
    : { position: "fixed", top: 0, left: 0, visibility: "hidden" };

  return (
    <Portal>
      <div
        ref={menuRef}
        id={id}
        role="menu"
        aria-label={label}
        className={className}
        style={style}
        onKeyDown={onKeyDown}
        onBlur={(event) => {
          if (!closeOnFocusOut) return;
          const next = event.relatedTarget as Node | null;
          if (next && !menuRef.current?.contains(next)) closeRef.current("focus");
        }}
        onContextMenu={(event) => event.preventDefault()}
      >
        {children}
      </div>
    </Portal>
  );
}
