import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { CaretDownIcon } from "../icons/icons";
import { Portal } from "../controls/Portal";

export interface SourceOption {
  id: string;
  label: string;
  usageCount: number;
}

const normalise = (text: string) => text.normalize("NFKC").toLocaleLowerCase();

export function filterSources(options: readonly SourceOption[], filter: string): SourceOption[] {
  const pieces = normalise(filter).split(/\s+/).filter(Boolean);
  return options.filter((option) => {
    const label = normalise(option.label);
    return pieces.every((piece) => label.includes(piece));
  });
}

const cut = (label: string) =>
  Array.from(label).length > 12 ? `${Array.from(label).slice(0, 12).join("")}…` : label;

export function SourcePicker({
  value,
  sources,
  onChange,
  onOpenChange,
}: {
  value: string;
  sources: readonly SourceOption[];
  onChange: (text: string) => void;
  onOpenChange?: (open: boolean) => void;
}) {
  const [open, setOpen] = useState(false);
  const reportOpen = useRef(onOpenChange);
  reportOpen.current = onOpenChange;
  useEffect(() => {
    reportOpen.current?.(open);
  }, [open]);
  const [filter, setFilter] = useState("");
  const [highlight, setHighlight] = useState(-1);
  const [style, setStyle] = useState<CSSProperties>({});
  const inputRef = useRef<HTMLInputElement>(null);
  const fieldRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const listId = useId();
  const shown = filterSources(sources, filter);

  const place = () => {
    const input = inputRef.current;
    if (!input) return;
    const box = input.getBoundingClientRect();
    const min = Math.max(48, Math.min(252, shown.length * 34 + 14));
    const below = window.innerHeight - box.bottom - 8;
    const above = box.top - 8;
    const up = above > below && below < min;
    const maxHeight = Math.max(min, Math.min(252, up ? above : below));
    setStyle(
      up
        ? {
            position: "fixed",
            left: box.left,
            width: box.width,
            bottom: window.innerHeight - box.top + 4,
            maxHeight,
          }
        : { position: "fixed", left: box.left, width: box.width, top: box.bottom + 4, maxHeight },
    );
  };
  // The listeners below place the list with what the newest render shows.
  const placeRef = useRef(place);
  placeRef.current = place;
  useLayoutEffect(() => {
    if (open) placeRef.current();
  }, [open, shown.length]);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!fieldRef.current?.contains(target) && !listRef.current?.contains(target)) setOpen(false);
    };
    const place = () => placeRef.current();
    const onScroll = (event: Event) => {
      if (!listRef.current?.contains(event.target as Node)) place();
    };
    document.addEventListener("pointerdown", onPress, true);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [open]);
  useEffect(() => {
    if (highlight < 0) return;
    const item = listRef.current?.querySelectorAll<HTMLElement>("[role=option]")[highlight];
    if (item && listRef.current) {
      const list = listRef.current;
      if (item.offsetTop - 6 < list.scrollTop) list.scrollTop = item.offsetTop - 6;
      else if (item.offsetTop + item.offsetHeight + 6 > list.scrollTop + list.clientHeight)
        list.scrollTop = item.offsetTop + item.offsetHeight + 6 - list.clientHeight;
    }
  }, [highlight]);

  const choose = (option: SourceOption) => {
    onChange(option.id);
    setOpen(false);
    inputRef.current?.focus();
  };

  return (
    <div ref={fieldRef} className="editor-source-field">
      <input
        ref={inputRef}
        id="task-source"
        className="task-input"
        role="combobox"
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        placeholder="客户或项目名称"
        autoComplete="off"
        spellCheck={false}
        value={value}
        onChange={(event) => {
          onChange(event.target.value);
          setFilter(event.target.value);
          setHighlight(-1);
          if (sources.length > 0) setOpen(true);
        }}
        onKeyDown={(event) => {
          if (event.nativeEvent.isComposing || event.keyCode === 229) {
            if (event.key === "Escape") event.stopPropagation();
            return;
          }
          if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            const down = event.key === "ArrowDown";
            if (!open) {
              setFilter("");
              setOpen(sources.length > 0);
              setHighlight(sources.length === 0 ? -1 : down ? 0 : sources.length - 1);
              return;
            }
            const n = shown.length;
            if (n === 0) return;
            setHighlight((at) => (at < 0 ? (down ? 0 : n - 1) : (at + (down ? 1 : -1) + n) % n));
          } else if (event.key === "Enter" && open) {
            event.preventDefault();
            const option = highlight >= 0 ? shown[highlight] : undefined;
            if (option) choose(option);
            else setOpen(false);
          } else if (event.key === "Escape" && open) {
            event.preventDefault();
            event.stopPropagation();
            event.nativeEvent.stopImmediatePropagation();
            setOpen(false);
          } else if (event.key === "Tab") setOpen(false);
        }}
      />
      {sources.length > 0 && (
        <button
          type="button"
          className="editor-source-toggle"
          aria-label="选择最近来源"
          onPointerDown={(event) => event.preventDefault()}
          onClick={() => {
            setFilter("");
            setOpen((was) => !was);
            inputRef.current?.focus();
          }}
        >
          <CaretDownIcon size={12} />
        </button>
      )}
      {open && (
        <Portal>
          <div
            ref={listRef}
            id={listId}
            className="mini-select-menu editor-source-menu"
            role="listbox"
            aria-label="选择来源"
            data-editor-overlay="source"
            style={style}
          >
            {shown.length === 0 && <p className="editor-source-empty">没有匹配来源，可直接使用输入的名称</p>}
            {shown.map((option, index) => (
              <button
                key={option.id}
                type="button"
                role="option"
                tabIndex={-1}
                aria-selected={option.id === value}
                aria-label={`${option.label}，${option.usageCount}张卡片`}
                className={`mini-select-item${index === highlight ? " is-highlighted" : ""}${option.id === value ? " is-selected" : ""}`}
                onPointerDown={(event) => event.preventDefault()}
                onClick={() => choose(option)}
              >
                <span>{cut(option.label)}</span>
                <span className="editor-source-count">{option.usageCount}</span>
              </button>
            ))}
          </div>
        </Portal>
      )}
    </div>
  );
}
