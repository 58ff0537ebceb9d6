export interface DragState {
  from: number;
  to: number;
  step: number;
  offset: number;
}

export const FALLBACK_ROW_STEP = 57;

const clamp = (value: number, count: number) => Math.max(0, Math.min(count - 1, value));

export function fixedTarget(from: number, offset: number, step: number, count: number): number {
  return clamp(from + Math.round(offset / step), count);
}

// The row whose centre lies nearest the dragged row's moved centre; the first wins a tie.
export function nearestTarget(
  centres: readonly number[],
  from: number,
  delta: number,
  count: number,
): number {
  const moved = centres[from] + delta;
  let best = 0;
  let bestDistance = Number.POSITIVE_INFINITY;
  centres.forEach((centre, i) => {
    const distance = Math.abs(centre - moved);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return clamp(best, count);
}

export interface RowBox {
  top: number;
  height: number;
}

// A row's slot: its height plus the gap to the next row (the previous one for the last row),
// never counting a negative gap.
export function slotHeight(rows: readonly RowBox[], index: number): number {
  const row = rows[index];
  if (rows.length < 2) return row.height;
  const gap =
    index + 1 < rows.length
      ? rows[index + 1].top - (row.top + row.height)
      : row.top - (rows[index - 1].top + rows[index - 1].height);
  return row.height + Math.max(0, gap);
}

export function rowShift(index: number, drag: DragState | null): number {
  if (!drag || index === drag.from) return 0;
  const step = Number.isFinite(drag.step) && drag.step > 0 ? drag.step : FALLBACK_ROW_STEP;
  if (drag.from < index && index <= drag.to) return -step;
  if (drag.to <= index && index < drag.from) return step;
  return 0;
}

// One place up or down from the keyboard; nothing at either end.
export function keyboardTarget(key: string, index: number, count: number): number | null {
  if (key === "ArrowUp") return index > 0 ? index - 1 : null;
  if (key === "ArrowDown") return index < count - 1 ? index + 1 : null;
  return null;
}
