import { useLayoutEffect, useRef } from "react";
import { CalendarIcon, CaretDownIcon, CheckIcon, TagIcon } from "../icons/icons";
import { MiniCalendar } from "../pickers/MiniCalendar";
import { TimeEntry } from "../pickers/TimeEntry";
import type { CategoryEntry } from "../services/records";
import { dateOptionName, dateOptionText, type CardDraft } from "./selectionRules";

// The parts of a draft on the selection card: its text, its date and category buttons, and the
// popover that picks either.

export function GrowingText({
  label,
  value,
  disabled,
  onChange,
}: {
  label: string;
  value: string;
  disabled: boolean;
  onChange: (v: string) => void;
}) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${area.scrollHeight}px`;
  }, [value]);
  return (
    <textarea
      ref={ref}
      aria-label={label}
      rows={2}
      value={value}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

export function DraftOptions({
  draft,
  categories,
  busy,
  inFooter,
  onDate,
  onCategory,
}: {
  draft: CardDraft;
  categories: CategoryEntry[];
  busy: boolean;
  inFooter: boolean;
  onDate: (button: HTMLElement) => void;
  onCategory: (button: HTMLElement) => void;
}) {
  const category = categories.find((c) => c.originalName === draft.category);
  return (
    <div className={inFooter ? "sc-options sc-footer-options" : "sc-options"}>
      <button
        type="button"
        className={draft.date ? "sc-option" : "sc-option sc-date-empty"}
        aria-label={dateOptionName(draft)}
        disabled={busy}
        onClick={(event) => onDate(event.currentTarget)}
      >
        <CalendarIcon size={15} />
        {draft.date && <span>{dateOptionText(draft)}</span>}
      </button>
      <button
        type="button"
        className="sc-option sc-category"
        aria-label={`分类：${category?.displayName ?? "未分类"}`}
        disabled={busy}
        onClick={(event) => onCategory(event.currentTarget)}
      >
        <TagIcon size={15} />
        <span className="sc-category-name">{category?.displayName ?? "分类"}</span>
        <CaretDownIcon size={11} />
      </button>
    </div>
  );
}

export function DraftPopover({
  kind,
  draft,
  categories,
  busy,
  onChange,
  onChosen,
}: {
  kind: "date" | "category";
  draft: CardDraft | undefined;
  categories: CategoryEntry[];
  busy: boolean;
  onChange: (change: Partial<CardDraft>) => void;
  onChosen: () => void;
}) {
  if (!draft) return null;
  if (kind === "date") {
    return (
      <>
        <MiniCalendar
          value={draft.date}
          toggleSelected
          onSelect={(day) => onChange(day === "" ? { date: "", time: "" } : { date: day })}
        />
        <TimeEntry
          prefix="待办时间"
          value={draft.time}
          disabled={busy || !draft.date}
          onChange={(time) => onChange({ time })}
        />
      </>
    );
  }
  const choose = (category: string) => {
    onChange({ category });
    onChosen();
  };
  return (
    <>
      <button
        type="button"
        className={draft.category === "" ? "is-chosen" : undefined}
        onClick={() => choose("")}
      >
        <span>未分类</span>
        {draft.category === "" && <CheckIcon size={14} />}
      </button>
      {categories.map((c) => (
        <button
          key={c.originalName}
          type="button"
          className={draft.category === c.originalName ? "is-chosen" : undefined}
          onClick={() => choose(c.originalName)}
        >
          <span>{c.displayName}</span>
          {draft.category === c.originalName && <CheckIcon size={14} />}
        </button>
      ))}
    </>
  );
}
