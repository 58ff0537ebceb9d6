import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
} from "react";
import { CaretDownIcon, CheckIcon } from "../icons/icons";
import { focusableDisabled } from "./focusableDisabled";
import { listKeys } from "./focus";
import { placeMiniSelectMenu, type MenuPlacement } from "./miniSelectPlacement";
import { Portal } from "./Portal";

export interface MiniSelectProps {
  value: string;
  options: readonly string[];
  onChange: (value: string) => void;
  ariaLabel: string;
  disabled?: boolean;
  compact?: boolean;
  width?: number | string;
}

const shown = (text: string) => (text === "" ? "--" : text);

export function MiniSelect({
  value,
  options,
  onChange,
  ariaLabel,
  disabled = false,
  compact = false,
  width,
}: MiniSelectProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const menuId = useId();
  // Opened by keys, the list takes the focus on its chosen option; closed by keys or a choice made
  // in it, the focus goes back to the trigger.
  const [byKeys, setByKeys] = useState(false);

  const close = () => {
    setOpen(false);
    setPlacement(null);
  };
  const closeBack = () => {
    const inside = !!menuRef.current?.contains(document.activeElement);
    close();
    if (inside) triggerRef.current?.focus({ preventScroll: true });
  };
  const openByKeys = () => {
    setByKeys(true);
    setOpen(true);
  };

  useLayoutEffect(() => {
    if (!open || !triggerRef.current) return;
    const box = triggerRef.current.getBoundingClientRect();
    setPlacement(placeMiniSelectMenu(box, { width: window.innerWidth, height: window.innerHeight }));
  }, [open, width]);

  // Once placed, the chosen option sits in the middle of the menu.
  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!placement || !menu) return;
    const selected = menu.querySelector<HTMLElement>(".mini-select-item.is-selected");
    if (selected) menu.scrollTop = selected.offsetTop - (menu.clientHeight - selected.offsetHeight) / 2;
    if (byKeys)
      (selected ?? menu.querySelector<HTMLElement>(".mini-select-item"))?.focus({ preventScroll: true });
  }, [placement, byKeys]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (!target) return;
      if (rootRef.current?.contains(target)) return;
      if (target instanceof Element && target.closest('[data-editor-overlay="select"]')) return;
      setOpen(false);
      setPlacement(null);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [open]);

  useEffect(() => {
    if (disabled && open) close();
  }, [disabled, open]);

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(menuRef.current?.querySelectorAll<HTMLElement>(".mini-select-item") ?? []);
    listKeys(event, items, (by) => {
      if (by === "escape") return closeBack();
      // The Tab goes on from the trigger, as if the list had not been there.
      triggerRef.current?.focus({ preventScroll: true });
      close();
    });
  };

  const menuStyle: CSSProperties | undefined = placement
    ? {
        position: placement.position,
        left: placement.left,
        width: placement.width,
        maxHeight: placement.maxHeight,
        top: placement.top,
        bottom: placement.bottom,
        overflowY: "auto",
      }
    : { position: "fixed", visibility: "hidden" };

  return (
    <div className="mini-select" ref={rootRef} style={width !== undefined ? { width } : undefined}>
      <button
        ref={triggerRef}
        type="button"
        className={compact ? "mini-select-trigger secondary-button compact" : "mini-select-trigger"}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        // The name says what the select sets and, as its text does, the value it holds.
        aria-label={`${ariaLabel}：${shown(value)}`}
        {...focusableDisabled(disabled, () => {
          if (open) return close();
          setByKeys(false);
          setOpen(true);
        })}
        onKeyDown={(event) => {
          if (disabled || open) return;
          if (
            event.key === "ArrowDown" ||
            event.key === "ArrowUp" ||
            event.key === "Enter" ||
            event.key === " "
          ) {
            event.preventDefault();
            openByKeys();
          }
        }}
      >
        <span>{shown(value)}</span>
        <CaretDownIcon size={14} />
      </button>
      {open && (
        <Portal>
          <div
            ref={menuRef}
            id={menuId}
            className={compact ? "mini-select-menu is-compact" : "mini-select-menu"}
            role="listbox"
            aria-label={ariaLabel}
            data-editor-overlay="select"
            data-settings-escape="self"
            onKeyDown={onMenuKey}
            data-placement={placement ? (placement.upward ? "up" : "down") : undefined}
            style={menuStyle}
          >
            {options.map((option) => {
              const selected = option === value;
              return (
                <button
                  key={option}
                  type="button"
                  className={selected ? "mini-select-item is-selected" : "mini-select-item"}
                  role="option"
                  aria-selected={selected}
                  tabIndex={-1}
                  onClick={() => {
                    onChange(option);
                    closeBack();
                  }}
                >
                  <span>{shown(option)}</span>
                  {selected && <CheckIcon size={15} />}
                </button>
              );
            })}
          </div>
        </Portal>
      )}
    </div>
  );
}
