import { useEffect, useRef } from "react";
import { CaretDownIcon, CheckIcon } from "../icons/icons";
import type { RepeatRule } from "../services/records";
import { adaptLastRule, MENU_PRESETS, presetRule, readLastRule, ruleKey, ruleSummary } from "./repeatRules";
import "./repeat.css";

export interface RepeatAreaProps {
  day: string;
  rule: RepeatRule | null;
  open: boolean;
  disabled?: boolean;
  onOpenChange: (open: boolean) => void;
  onChoose: (rule: RepeatRule | null) => void;
  onCustom: () => void;
}

// The repeat row of a due dialog and its menu of presets.
export function RepeatArea({
  day,
  rule,
  open,
  disabled = false,
  onOpenChange,
  onChoose,
  onCustom,
}: RepeatAreaProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const entryRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const summary = ruleSummary(rule);
  const last = adaptLastRule(readLastRule(), day);
  const lastKey = last ? ruleKey(last) : null;
  const items: { key: string; rule: RepeatRule | null; last: boolean }[] = MENU_PRESETS.map((id) => {
    const preset = presetRule(id, day);
    return { key: ruleKey(preset), rule: preset, last: lastKey !== null && ruleKey(preset) === lastKey };
  });
  if (last && !items.some((item) => item.key === lastKey))
    items.push({ key: lastKey!, rule: last, last: true });
  const current = ruleKey(rule);

  useEffect(() => {
    if (!open) return;
    menuRef.current?.querySelector<HTMLElement>("[role^=menuitem]")?.focus();
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      const dialog = rootRef.current?.closest("[role=dialog]");
      if (dialog?.contains(target) && !rootRef.current?.contains(target)) onOpenChange(false);
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [open, onOpenChange]);

  const onMenuKey = (event: React.KeyboardEvent) => {
    const list = Array.from(menuRef.current?.querySelectorAll<HTMLElement>("[role^=menuitem]") ?? []);
    const at = list.indexOf(document.activeElement as HTMLElement);
    const move = (to: number) => {
      event.preventDefault();
      list[(to + list.length) % list.length]?.focus();
    };
    if (event.key === "ArrowDown") move(at + 1);
    else if (event.key === "ArrowUp") move(at - 1);
    else if (event.key === "Home") move(0);
    else if (event.key === "End") move(list.length - 1);
  };

  return (
    <div ref={rootRef} className="repeat-area">
      <button
        ref={entryRef}
        type="button"
        className="repeat-entry"
        aria-label={`重复：${summary}`}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => onOpenChange(!open)}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" && !open) {
            event.preventDefault();
            onOpenChange(true);
          }
        }}
      >
        <span className="repeat-entry-label">重复</span>
        <span className="repeat-entry-value">{summary}</span>
        <CaretDownIcon size={12} />
      </button>
      {open && (
        <div ref={menuRef} className="repeat-menu" role="menu" aria-label="重复选项" onKeyDown={onMenuKey}>
          {items.map((item) => (
            <button
              key={item.key}
              type="button"
              role="menuitemradio"
              aria-checked={item.key === current}
              className={`repeat-menu-item${item.key === current ? " is-checked" : ""}`}
              onClick={() => {
                onChoose(item.rule);
                onOpenChange(false);
                entryRef.current?.focus();
              }}
            >
              <span className="repeat-menu-check">{item.key === current && <CheckIcon size={12} />}</span>
              <span>{ruleSummary(item.rule)}</span>
              {item.last && <span className="repeat-menu-tag">上次使用</span>}
            </button>
          ))}
          <div className="repeat-menu-separator" role="separator" />
          <button
            type="button"
            role="menuitem"
            className="repeat-menu-item"
            onClick={() => {
              onOpenChange(false);
              onCustom();
            }}
          >
            自定义…
          </button>
        </div>
      )}
    </div>
  );
}
