import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { CaretDownIcon, CheckIcon } from "../icons/icons";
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

export function MiniSelect({ value, options, onChange, ariaLabel, disabled = false, compact = false, width }: MiniSelectProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  const close = () => {
    setOpen(false);
    setPlacement(null);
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
  }, [placement]);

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
        aria-label={ariaLabel}
        disabled={disabled}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <span>{shown(value)}</span>
        <CaretDownIcon size={14} />
      </button>
      {open && (
        <Portal>
          <div
            ref={menuRef}
            className={compact ? "mini-select-menu is-compact" : "mini-select-menu"}
            role="listbox"
            aria-label={ariaLabel}
            data-editor-overlay="select"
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
                  onClick={() => {
                    onChange(option);
                    close();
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
