import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { CaretDownIcon, CheckIcon } from "../icons/icons";
import { Portal } from "../controls/Portal";
import { tabbables } from "./dialogKeys";
import "./pickers.css";

export interface EditorSelectOption {
  value: string;
  label: string;
}

export interface EditorSelectProps {
  value: string;
  onChange: (value: string) => void;
  label: string;
  options: readonly EditorSelectOption[];
  quiet?: boolean;
}

// Where the list opens: below the trigger, above it when there is clearly more room there.
export function editorSelectPlacement(
  box: { left: number; top: number; bottom: number; width: number },
  count: number,
  view: { width: number; height: number },
): CSSProperties {
  const want = Math.min(220, count * 32 + 10);
  const below = view.height - box.bottom - 4;
  const above = box.top - 4;
  const up = below < want && above > below;
  const room = up ? above : below;
  const width = Math.min(box.width, view.width - 16);
  const left = Math.max(8, Math.min(box.left, view.width - width - 8));
  const maxHeight = Math.max(64, Math.min(220, room - 8));
  return up
    ? { position: "fixed", left, width, maxHeight, bottom: view.height - box.top + 4 }
    : { position: "fixed", left, width, maxHeight, top: box.bottom + 4 };
}

export function EditorSelect({ value, onChange, label, options, quiet = false }: EditorSelectProps) {
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const selected = options.find((option) => option.value === value);

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus();
  };
  useLayoutEffect(() => {
    if (!open || !triggerRef.current) return;
    setStyle(
      editorSelectPlacement(triggerRef.current.getBoundingClientRect(), options.length, {
        width: window.innerWidth,
        height: window.innerHeight,
      }),
    );
  }, [open, options.length]);
  useLayoutEffect(() => {
    if (!open || !style) return;
    const items = Array.from(menuRef.current?.querySelectorAll<HTMLElement>("[role=option]") ?? []);
    const target = items.find((item) => item.getAttribute("aria-selected") === "true") ?? items[0];
    target?.focus();
    target?.scrollIntoView?.({ block: "nearest" });
  }, [open, style]);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (triggerRef.current?.contains(target) || menuRef.current?.contains(target)) return;
      close(false);
    };
    const onScroll = (event: Event) => {
      if (!menuRef.current?.contains(event.target as Node)) close(false);
    };
    const onResize = () => close(false);
    document.addEventListener("pointerdown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onResize);
    };
  }, [open]);

  const choose = (next: string) => {
    onChange(next);
    close(true);
  };
  const onMenuKey = (event: React.KeyboardEvent) => {
    const items = Array.from(menuRef.current?.querySelectorAll<HTMLElement>("[role=option]") ?? []);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (to: number) => {
      event.preventDefault();
      items[(to + items.length) % items.length]?.focus();
    };
    if (event.key === "ArrowDown") move(at + 1);
    else if (event.key === "ArrowUp") move(at - 1);
    else if (event.key === "Home") move(0);
    else if (event.key === "End") move(items.length - 1);
    else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      close(true);
    } else if (event.key === "Tab") {
      event.preventDefault();
      const trigger = triggerRef.current;
      setOpen(false);
      const dialog = trigger?.closest<HTMLElement>("[role=dialog]");
      if (!trigger || !dialog) return;
      const list = tabbables(dialog);
      const from = list.indexOf(trigger);
      list[(from + (event.shiftKey ? -1 : 1) + list.length) % list.length]?.focus();
    }
  };

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={`mini-select-trigger editor-select-trigger${quiet ? " is-quiet" : ""}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        onClick={() => setOpen((was) => !was)}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            setOpen(true);
          }
        }}
      >
        <span>{selected?.label ?? "--"}</span>
        <CaretDownIcon size={12} />
      </button>
      {open && (
        <Portal>
          <div
            ref={menuRef}
            className="mini-select-menu editor-select-menu"
            role="listbox"
            aria-label={label}
            data-editor-overlay="select"
            data-self-escape=""
            style={style ?? { position: "fixed", visibility: "hidden" }}
            onKeyDown={onMenuKey}
          >
            {options.map((option) => (
              <button
                key={option.value}
                type="button"
                role="option"
                aria-selected={option.value === value}
                className={`mini-select-item${option.value === value ? " is-selected" : ""}`}
                onClick={() => choose(option.value)}
              >
                <span>{option.label}</span>
                {option.value === value && <CheckIcon size={12} />}
              </button>
            ))}
          </div>
        </Portal>
      )}
    </>
  );
}
