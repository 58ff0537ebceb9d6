import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { ColumnsIcon, DragHandleIcon } from "../../icons/icons";
import type { WorkflowStage } from "../../services/records";
import type { OverviewColumnId } from "./overviewRules";

// The "显示列" menus of the list header: the status board's, which also orders its columns, and the
// stage board's, which hides stages on this machine.

function useDismiss(
  open: boolean,
  wrap: React.RefObject<HTMLElement | null>,
  toggle: React.RefObject<HTMLButtonElement | null>,
  close: () => void,
) {
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !wrap.current?.contains(event.target)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      event.stopPropagation();
      close();
      toggle.current?.focus();
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open, wrap, toggle, close]);
}

// Moves one entry of a list from one place to another.
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
  const next = list.slice();
  const [entry] = next.splice(from, 1);
  next.splice(Math.max(0, Math.min(to, next.length)), 0, entry);
  return next;
}

// Checking a column adds it; unchecking removes it unless it is the last one shown.
export function toggledColumns(
  order: readonly OverviewColumnId[],
  visible: readonly OverviewColumnId[],
  id: OverviewColumnId,
): OverviewColumnId[] {
  const set = new Set(visible);
  if (set.has(id)) {
    if (set.size <= 1) return visible.slice();
    set.delete(id);
  } else set.add(id);
  return order.filter((column) => set.has(column));
}

export interface OverviewColumnMenuProps {
  visible: readonly OverviewColumnId[];
  order: readonly OverviewColumnId[];
  labels: Readonly<Record<OverviewColumnId, string>>;
  iconOnly?: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onChange: (visible: OverviewColumnId[], order: OverviewColumnId[]) => void;
}

export function OverviewColumnMenu({
  visible,
  order,
  labels,
  iconOnly = true,
  open,
  onOpenChange,
  onChange,
}: OverviewColumnMenuProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  const [settling, setSettling] = useState(false);
  const [rowDrag, setRowDrag] = useState<{
    id: OverviewColumnId;
    startY: number;
    start: number;
    pitch: number;
    to: number;
    pointerId: number;
  } | null>(null);
  useDismiss(open, wrapRef, toggleRef, () => onOpenChange(false));

  const reorder = (from: number, to: number) => {
    if (from === to) return;
    const next = moveEntry(order, from, to);
    setSettling(true);
    onChange(
      next.filter((id) => visible.includes(id)),
      next,
    );
  };
  useEffect(() => {
    if (!settling) return;
    const frame = requestAnimationFrame(() => setSettling(false));
    return () => cancelAnimationFrame(frame);
  }, [settling]);

  const onHandlePointerDown = (
    id: OverviewColumnId,
    index: number,
    event: ReactPointerEvent<HTMLButtonElement>,
  ) => {
    if (event.button !== 0) return;
    const row = event.currentTarget.closest<HTMLElement>(".overview-column-row");
    const pitch = row ? row.getBoundingClientRect().height + 2 : 38;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // The listeners below still hear the pointer.
    }
    setRowDrag({ id, startY: event.clientY, start: index, pitch, to: index, pointerId: event.pointerId });
  };
  const place = (clientY: number) => {
    if (!rowDrag) return rowDrag;
    const to = Math.max(
      0,
      Math.min(order.length - 1, rowDrag.start + Math.round((clientY - rowDrag.startY) / rowDrag.pitch)),
    );
    return { ...rowDrag, to };
  };

  return (
    <div ref={wrapRef} className="overview-columns-wrap">
      <button
        ref={toggleRef}
        type="button"
        className={`tool-button overview-columns-trigger${iconOnly ? " is-icon-only" : ""}`}
        aria-label="显示列"
        title={iconOnly ? "显示列" : undefined}
        aria-expanded={open}
        aria-haspopup="true"
        onClick={() => onOpenChange(!open)}
      >
        <ColumnsIcon size={16} />
        {!iconOnly && <span className="tool-button-text">显示列</span>}
      </button>
      {open && (
        <div
          className={`popover overview-columns-menu${settling ? " is-settling" : ""}`}
          role="group"
          aria-label="显示列"
        >
          {order.map((id, index) => {
            const checked = visible.includes(id);
            const last = checked && visible.length <= 1;
            const dragged = rowDrag?.id === id;
            const offset = dragged && rowDrag ? (rowDrag.to - rowDrag.start) * rowDrag.pitch : 0;
            return (
              <div
                key={id}
                className={`overview-column-row${dragged ? " is-dragging" : ""}`}
                style={offset !== 0 ? { transform: `translateY(${offset}px)` } : undefined}
              >
                <button
                  type="button"
                  className="overview-column-sort-handle"
                  aria-label={`拖动排序${labels[id]}`}
                  title="拖动排序；方向键上下调整"
                  onKeyDown={(event) => {
                    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
                    event.preventDefault();
                    const to = index + (event.key === "ArrowUp" ? -1 : 1);
                    if (to >= 0 && to < order.length) reorder(index, to);
                  }}
                  onPointerDown={(event) => onHandlePointerDown(id, index, event)}
                  onPointerMove={(event) => {
                    if (rowDrag && event.pointerId === rowDrag.pointerId) setRowDrag(place(event.clientY));
                  }}
                  onPointerUp={(event) => {
                    if (!rowDrag || event.pointerId !== rowDrag.pointerId) return;
                    const done = place(event.clientY)!;
                    setRowDrag(null);
                    reorder(done.start, done.to);
                  }}
                  onPointerCancel={() => setRowDrag(null)}
                  onLostPointerCapture={() => setRowDrag(null)}
                >
                  <DragHandleIcon size={14} />
                </button>
                <label className="overview-column-option" title={last ? "至少显示一列" : undefined}>
                  <input
                    type="checkbox"
                    checked={checked}
                    disabled={last}
                    aria-describedby={last ? `overview-column-last-${id}` : undefined}
                    onChange={() => {
                      const next = toggledColumns(order, visible, id);
                      onChange(next, order.slice());
                    }}
                  />
                  <span>{labels[id]}</span>
                  {last && (
                    <span id={`overview-column-last-${id}`} className="visually-hidden">
                      至少显示一列
                    </span>
                  )}
                </label>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

export interface WorkflowColumnMenuProps {
  stages: readonly WorkflowStage[];
  hidden: readonly string[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onToggle: (stageId: string) => void;
}

export function WorkflowColumnMenu({
  stages,
  hidden,
  open,
  onOpenChange,
  onToggle,
}: WorkflowColumnMenuProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  useDismiss(open, wrapRef, toggleRef, () => onOpenChange(false));
  const shown = stages.filter((stage) => !hidden.includes(stage.id));
  return (
    <div ref={wrapRef} className="overview-columns-wrap work-board-columns">
      <button
        ref={toggleRef}
        type="button"
        className="tool-button overview-columns-trigger is-icon-only"
        aria-label="显示列"
        title="显示列"
        aria-expanded={open}
        onClick={() => onOpenChange(!open)}
      >
        <ColumnsIcon size={16} />
      </button>
      {open && (
        <div className="popover overview-columns-menu workflow-column-menu" role="group" aria-label="显示列">
          {stages.map((stage) => {
            const checked = !hidden.includes(stage.id);
            return (
              <label key={stage.id} className="overview-column-option">
                <input
                  type="checkbox"
                  aria-label={`显示${stage.name}列`}
                  checked={checked}
                  disabled={checked && shown.length <= 1}
                  onChange={() => onToggle(stage.id)}
                />
                <span>{stage.name}</span>
              </label>
            );
          })}
        </div>
      )}
    </div>
  );
}
