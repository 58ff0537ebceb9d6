import { useEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { CaretDownIcon, CheckIcon, CloseIcon, FunnelIcon, MagnifierIcon, PlusIcon } from "../icons/icons";
import { StatusIcon } from "../icons/StatusIcon";
import { menuMove } from "../controls/focus";
import type { CategoryOption } from "./categories";

export interface ContextLineInput {
  completedHistory?: boolean;
  activeView: string;
  label: string;
  count: number;
  query: string;
  categoryLabel: string;
  isOverview?: boolean;
  overviewKind?: "record" | "arrangement";
}

// The one line that says what the list shows.
export function listContextLine(input: ContextLineInput): string {
  const c = input.categoryLabel;
  const q = input.query.trim();
  const n = input.count;
  if (input.isOverview && input.overviewKind) {
    const [unit, noun] = input.overviewKind === "record" ? ["条", "记录"] : ["项", "安排"];
    return q !== "" ? `找到 ${n} ${unit}包含「${q}」的${noun}` : `共有 ${n} ${unit}${c}${noun}`;
  }
  if (input.isOverview && q === "") return `共有 ${n} 项${c}待办`;
  if (!input.isOverview && n === 0) return [input.label, c].filter((part) => part !== "").join(" · ");
  if (q !== "") return `找到 ${n} 项包含「${q}」的待办`;
  if (input.activeView === "today") return `今日有 ${n} 项${c}待办`;
  if (input.activeView === "completed" && c === "") return `累计已完成共 ${n} 项待办`;
  return `有 ${n} 项${input.label}的${c}待办`;
}

export function searchPlaceholder(categoryLabel: string, completedHistory: boolean): string {
  if (categoryLabel !== "") return `在「${categoryLabel}」${completedHistory ? "的已完成记录" : ""}里搜索…`;
  return completedHistory ? "搜索已完成…" : "搜索待办…";
}

export interface ListToolbarProps {
  completedHistory?: boolean;
  activeView: string;
  label: string;
  count: number;
  query: string;
  queryOpen: boolean;
  searchInputRef: RefObject<HTMLInputElement | null>;
  sources: CategoryOption[];
  sourceCatalog?: CategoryOption[];
  activeSource: string;
  extraActions?: ReactNode;
  icon?: ReactNode;
  isOverview?: boolean;
  overviewKind?: "record" | "arrangement";
  onQueryChange: (text: string) => void;
  onToggleSearch: () => void;
  onClearSearch: () => void;
  onCollapseSearch: () => void;
  onSelectSource: (id: string) => void;
  onNewTask?: () => void;
}

function composing(event: { nativeEvent: KeyboardEvent }) {
  return event.nativeEvent.isComposing || event.nativeEvent.keyCode === 229;
}

function sameCategory(a: string, b: string) {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

export function ListToolbar(props: ListToolbarProps) {
  const {
    completedHistory = false,
    activeView,
    label,
    count,
    query,
    queryOpen,
    searchInputRef,
    sources,
    sourceCatalog = sources,
    activeSource,
    extraActions,
    icon,
    isOverview = false,
    overviewKind,
    onQueryChange,
    onToggleSearch,
    onClearSearch,
    onCollapseSearch,
    onSelectSource,
    onNewTask,
  } = props;
  const chosen =
    activeSource === "all"
      ? undefined
      : sourceCatalog.find((option) => sameCategory(option.id, activeSource));
  const categoryLabel = chosen?.label ?? "";
  const line = listContextLine({
    completedHistory,
    activeView,
    label,
    count,
    query,
    categoryLabel,
    isOverview,
    overviewKind,
  });
  const placeholder = searchPlaceholder(categoryLabel, completedHistory);
  const hasQuery = query !== "";

  const boxRef = useRef<HTMLLabelElement>(null);
  const filterRef = useRef<HTMLDivElement>(null);
  const filterButtonRef = useRef<HTMLButtonElement>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  // The item a keyboard opening focuses: the first (Enter, Space, ArrowDown) or the last (ArrowUp).
  const [openedAt, setOpenedAt] = useState<"first" | "last" | null>(null);
  const openMenu = (at: "first" | "last" | null) => {
    setOpenedAt(at);
    setMenuOpen(true);
  };
  const closeMenu = (refocus: boolean) => {
    setMenuOpen(false);
    if (refocus) filterButtonRef.current?.focus();
  };
  useEffect(() => {
    if (!menuOpen || openedAt === null || !menuRef.current) return;
    const items = Array.from(menuRef.current.querySelectorAll<HTMLElement>('[role="menuitem"]'));
    (openedAt === "first" ? items[0] : items[items.length - 1])?.focus();
  }, [menuOpen, openedAt]);

  useEffect(() => {
    if (!menuOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!filterRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing || event.repeat || event.defaultPrevented) return;
      event.preventDefault();
      setMenuOpen(false);
      filterButtonRef.current?.focus();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [menuOpen]);

  const filterStyle = chosen ? ({ "--filter-color": chosen.color } as CSSProperties) : undefined;

  return (
    <section className="task-toolbar" aria-label="任务列表工具栏">
      <h2 className="visually-hidden">任务列表</h2>
      <div className="list-context">
        <p title={line}>
          {icon ?? <StatusIcon page={activeView} />}
          <strong>{line}</strong>
        </p>
      </div>
      <div className={`toolbar-actions${queryOpen ? " is-search-open" : ""}`}>
        <div className={`search-control${queryOpen ? " is-open" : ""}${hasQuery ? " has-query" : ""}`}>
          {!queryOpen ? (
            <button
              type="button"
              className="tool-button tool-button-search"
              aria-label="展开搜索"
              onClick={onToggleSearch}
            >
              <MagnifierIcon size={18} />
              <span className="tool-button-text">搜索</span>
            </button>
          ) : (
            <label
              ref={boxRef}
              className="search-input-shell"
              onBlur={(event) => {
                const next = event.relatedTarget as Node | null;
                if (next && boxRef.current?.contains(next)) return;
                if (query.trim() === "") onCollapseSearch();
              }}
            >
              <MagnifierIcon size={17} />
              <input
                ref={searchInputRef}
                id="task-search"
                type="text"
                autoComplete="off"
                spellCheck={false}
                placeholder={placeholder}
                aria-label={placeholder}
                value={query}
                onChange={(event) => onQueryChange(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key !== "Escape" || composing(event) || event.repeat) return;
                  event.preventDefault();
                  event.stopPropagation();
                  if (query.trim() === "") {
                    onCollapseSearch();
                    event.currentTarget.blur();
                  }
                }}
              />
              {hasQuery && (
                <button
                  type="button"
                  className="clear-search"
                  aria-label="清除搜索"
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => {
                    onClearSearch();
                    searchInputRef.current?.focus();
                  }}
                >
                  <CloseIcon size={12} />
                </button>
              )}
            </label>
          )}
        </div>
        <div className="category-filter-wrap" ref={filterRef} style={filterStyle}>
          <button
            ref={filterButtonRef}
            type="button"
            className={`tool-button${chosen ? " has-category" : ""}`}
            aria-label="筛选来源"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            aria-controls={menuOpen ? "category-filter-menu" : undefined}
            onClick={(event) => {
              if (menuOpen) closeMenu(false);
              // A click without a pointer (Enter, Space) comes from the keyboard.
              else openMenu(event.detail === 0 ? "first" : null);
            }}
            onKeyDown={(event) => {
              if ((event.key !== "ArrowDown" && event.key !== "ArrowUp") || composing(event)) return;
              event.preventDefault();
              openMenu(event.key === "ArrowDown" ? "first" : "last");
            }}
          >
            <FunnelIcon size={17} />
            <span className="tool-button-text">{chosen ? chosen.label : "分类"}</span>
            {chosen ? (
              <span
                className="filter-clear"
                role="button"
                aria-label="清除分类筛选"
                title="清除分类筛选"
                onClick={(event) => {
                  event.stopPropagation();
                  onSelectSource("all");
                  setMenuOpen(false);
                }}
              >
                <CloseIcon size={10} />
              </span>
            ) : (
              <CaretDownIcon size={12} className="filter-caret" />
            )}
          </button>
          {menuOpen && (
            <div
              ref={menuRef}
              id="category-filter-menu"
              className="popover category-menu"
              role="menu"
              aria-label="来源筛选"
              onKeyDown={(event) => {
                if (event.key === "Tab") {
                  event.preventDefault();
                  closeMenu(true);
                  return;
                }
                const items = Array.from(
                  event.currentTarget.querySelectorAll<HTMLElement>('[role="menuitem"]'),
                );
                const next = menuMove(
                  event.key,
                  items.indexOf(document.activeElement as HTMLElement),
                  items.length,
                );
                if (next < 0) return;
                event.preventDefault();
                items[next].focus();
              }}
            >
              {[{ id: "all", label: "全部分类", color: "" }, ...sources].map((option) => {
                const selected =
                  option.id === "all"
                    ? activeSource === "all"
                    : activeSource !== "all" && sameCategory(option.id, activeSource);
                return (
                  <button
                    key={option.id === "all" ? "\u0000all" : option.id}
                    type="button"
                    role="menuitem"
                    tabIndex={-1}
                    className={selected ? "is-selected" : undefined}
                    onClick={() => {
                      onSelectSource(option.id);
                      closeMenu(true);
                    }}
                  >
                    <span
                      className={
                        option.id === "all" || option.id === "" ? "category-dot all-dot" : "category-dot"
                      }
                      style={
                        option.id === "all" || option.id === ""
                          ? undefined
                          : ({ "--category-color": option.color } as CSSProperties)
                      }
                    />
                    <span>{option.label}</span>
                    {selected && <CheckIcon size={16} weight="bold" />}
                  </button>
                );
              })}
            </div>
          )}
        </div>
        {extraActions}
        {onNewTask && (
          <button
            type="button"
            className="primary-button add-button"
            aria-label="新增任务"
            data-focus-start
            onClick={onNewTask}
          >
            <PlusIcon size={17} weight="bold" />
            <span className="add-label-full">新增任务</span>
            <span className="add-label-short">新增</span>
          </button>
        )}
      </div>
    </section>
  );
}
