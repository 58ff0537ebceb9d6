import { useVirtualizer, defaultRangeExtractor, type Range } from "@tanstack/react-virtual";
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type HTMLAttributes,
  type ReactNode,
  type Ref,
} from "react";

// A list of cards that draws what is on screen: past WINDOW_FROM entries only those in its
// scroller's view and a few beyond it are in the document, and spacers keep the room of the rest,
// so that the scroll bar, the wheel, the drag's edge scrolling and Tab through the cards work as on
// a list drawn whole. A list of a few entries is drawn whole, as it always was.

export const WINDOW_FROM = 60;
// Entries drawn beyond the view on either side: Tab moves into them before the view follows.
const OVERSCAN = 4;

export interface ItemSlot {
  // The entry's root element: measured, and told apart by its index.
  ref: (element: HTMLElement | null) => void;
  index: number;
}

export interface WindowedListProps<T> extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  items: readonly T[];
  keyOf: (item: T) => string;
  renderItem: (item: T, slot: ItemSlot | null) => ReactNode;
  // The room an entry not yet drawn is taken to need, and the gap the list's style puts between
  // entries (its flex gap).
  estimate: number;
  gap: number;
  // The element that scrolls: the list itself when not given.
  scroller?: () => HTMLElement | null;
  // Entries kept in the document wherever the list is scrolled (a card being dragged).
  keep?: readonly string[];
  // Entries to bring into the document when they change (a selected or moved card), for the
  // caller's own scrolling to place them.
  reveal?: readonly (string | null)[];
  listRef?: Ref<HTMLDivElement>;
  // Shown before the entries (an empty list's note).
  before?: ReactNode;
}

function setRef<E>(ref: Ref<E> | undefined, value: E | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: E | null }).current = value;
}

export function WindowedList<T>(props: WindowedListProps<T>) {
  const { items, keyOf, renderItem, estimate, gap, scroller, keep, reveal, listRef, before, ...rest } = props;
  const own = useRef<HTMLDivElement | null>(null);
  const windowed = items.length > WINDOW_FROM;
  const [focused, setFocused] = useState<string | null>(null);

  const indexOf = useMemo(() => {
    const map = new Map<string, number>();
    items.forEach((item, index) => map.set(keyOf(item), index));
    return map;
  }, [items, keyOf]);
  // A focused entry stays in the document, so that scrolling the list away does not drop the focus.
  const pinned = useMemo(() => {
    const keys = [...(keep ?? []), ...(focused ? [focused] : [])];
    return keys.map((key) => indexOf.get(key)).filter((index): index is number => index !== undefined);
  }, [keep, focused, indexOf]);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      const extra = pinned.filter((index) => !shown.includes(index));
      return extra.length === 0 ? shown : [...shown, ...extra].sort((a, b) => a - b);
    },
    [pinned],
  );
  const scrollElement = useCallback(() => (scroller ? scroller() : own.current), [scroller]);
  // Where the list starts in a scroller that holds more than it.
  const [margin, setMargin] = useState(0);
  // The same functions while the items are the same: the virtualizer places every entry again
  // whenever its key reader changes, tens of milliseconds at 10,000 entries.
  const estimateSize = useCallback(() => estimate, [estimate]);
  const getItemKey = useCallback((index: number) => keyOf(items[index]), [items, keyOf]);
  const virtualizer = useVirtualizer<HTMLElement, HTMLElement>({
    count: items.length,
    enabled: windowed,
    getScrollElement: scrollElement,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN,
    gap,
    scrollMargin: margin,
    rangeExtractor,
  });
  useEffect(() => {
    if (!windowed || !scroller) return;
    const outer = scroller();
    const list = own.current;
    if (!outer || !list) return;
    const measure = () =>
      setMargin(list.getBoundingClientRect().top - outer.getBoundingClientRect().top + outer.scrollTop);
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(outer);
    return () => observer.disconnect();
  }, [windowed, scroller]);

  const revealKey = (reveal ?? []).filter(Boolean).join("|");
  useEffect(() => {
    if (!windowed || revealKey === "") return;
    const drawn = new Set(virtualizer.getVirtualItems().map((item) => item.index));
    for (const key of revealKey.split("|")) {
      const index = indexOf.get(key);
      if (index !== undefined && !drawn.has(index)) {
        virtualizer.scrollToIndex(index, { align: "center" });
        break;
      }
    }
    // Only a change of the keys asks again; the index is read as it stands then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [windowed, revealKey]);

  const attach = useCallback(
    (element: HTMLDivElement | null) => {
      own.current = element;
      setRef(listRef, element);
    },
    [listRef],
  );
  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    rest.onFocus?.(event);
    if (!windowed) return;
    const entry = (event.target as HTMLElement).closest<HTMLElement>("[data-index]");
    const index = entry ? Number(entry.dataset.index) : NaN;
    if (Number.isInteger(index) && items[index] !== undefined) setFocused(keyOf(items[index]));
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    rest.onBlur?.(event);
    if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget))
      setFocused(null);
  };

  if (!windowed) {
    return (
      <div {...rest} ref={attach}>
        {before}
        {items.map((item) => renderItem(item, null))}
      </div>
    );
  }

  const drawn = virtualizer.getVirtualItems();
  const total = virtualizer.getTotalSize();
  const children: ReactNode[] = [];
  // The flex gap stands between every two children, spacers included: a spacer is that much
  // shorter than the room it keeps.
  const spacer = (key: string, room: number) =>
    children.push(
      <div
        key={key}
        className="windowed-spacer"
        role="presentation"
        aria-hidden="true"
        style={{ height: Math.max(0, room), flexShrink: 0 }}
      />,
    );
  let end = 0;
  drawn.forEach((entry, at) => {
    const start = entry.start - margin;
    if (at === 0 && entry.index > 0) spacer("before", start - gap);
    else if (at > 0 && entry.index > drawn[at - 1].index + 1)
      spacer(`gap-${entry.index}`, start - end - 2 * gap);
    children.push(renderItem(items[entry.index], { ref: virtualizer.measureElement, index: entry.index }));
    end = entry.end - margin;
  });
  if (drawn.length > 0 && drawn[drawn.length - 1].index < items.length - 1)
    spacer("after", total - end - gap);
  return (
    <div {...rest} ref={attach} onFocus={onFocus} onBlur={onBlur}>
      {before}
      {children}
    </div>
  );
}
