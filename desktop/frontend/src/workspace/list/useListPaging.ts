import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { TodoTask } from "../../services/records";
import type { TaskCardView } from "../../tasks/cardView";
import type { GroupItem, TaskGroup } from "../../tasks/grouping";
import { isStandIn } from "../../tasks/taskHeads";
import { cutGroups } from "../../tasks/TaskList";

// How many cards the list draws: the page size at first and after every change of search, page
// or category, more as the end of the list comes into view.

const LOAD_MORE_MARGIN = 120;

export interface ListPagingInput {
  search: string;
  view: string;
  categoryFilter: string;
  pageSize: number;
  itemGroups: TaskGroup<GroupItem & { task: TodoTask }>[];
  total: number;
  cardView: (task: TodoTask) => TaskCardView;
  // Whether the list holds stand-ins, which become records in place as the rest comes.
  standIns?: boolean;
}

export function useListPaging({
  search,
  view,
  categoryFilter,
  pageSize,
  itemGroups,
  total,
  cardView,
  standIns = false,
}: ListPagingInput) {
  const listRef = useRef<HTMLDivElement>(null);
  const sentinelRef = useRef<HTMLDivElement>(null);

  // The limit returns to the page size one timer tick after the search, page, category or page
  // size changes; until then the list is already drawn at the page size, so that a long list is
  // never drawn in full for the moment in between.
  const pagingKey = `${search}\u0000${view}\u0000${categoryFilter}\u0000${pageSize}`;
  // A limit that stands at its own page size reads the same as one set back, and stays: a key of a
  // search then draws the page once.
  const [paging, setPaging] = useState({ key: pagingKey, limit: 10, size: pageSize });
  useEffect(() => {
    const timer = window.setTimeout(
      () =>
        setPaging((current) =>
          current.limit === current.size ? current : { key: pagingKey, limit: pageSize, size: pageSize },
        ),
      0,
    );
    return () => window.clearTimeout(timer);
  }, [pagingKey, pageSize]);
  const listLimit = paging.key === pagingKey ? paging.limit : pageSize;
  const setListLimit = useCallback(
    (update: number | ((limit: number) => number)) =>
      setPaging((current) => {
        const base = current.key === pagingKey ? current.limit : pageSize;
        return {
          key: pagingKey,
          limit: typeof update === "function" ? update(base) : update,
          size: pageSize,
        };
      }),
    [pagingKey, pageSize],
  );

  // Only the cards the list draws get full views. A stand-in is never drawn: the cards stop before
  // the first one, and those after it come with the rest of the list.
  const groups: TaskGroup[] = useMemo(
    () =>
      cutGroups(itemGroups, fullLead(itemGroups, listLimit)).map((group) => ({
        ...group,
        tasks: group.tasks.map((item) => cardView(item.task)),
      })),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the stand-ins become records in place: cut again once they have
    [itemGroups, listLimit, cardView, standIns],
  );
  const hasMore = total > listLimit;
  const loadMore = useCallback(() => {
    setListLimit((limit) => Math.min(limit + pageSize, Math.max(limit, total)));
  }, [setListLimit, pageSize, total]);

  useEffect(() => {
    if (!hasMore) return;
    const list = listRef.current;
    const sentinel = sentinelRef.current;
    if (!list || !sentinel) return;
    if (typeof IntersectionObserver === "function") {
      const observer = new IntersectionObserver(
        (entries) => {
          if (entries.some((entry) => entry.isIntersecting)) loadMore();
        },
        { root: list, rootMargin: `${LOAD_MORE_MARGIN}px` },
      );
      observer.observe(sentinel);
      return () => observer.disconnect();
    }
    const check = () => {
      if (list.scrollHeight - list.scrollTop - list.clientHeight <= LOAD_MORE_MARGIN) loadMore();
    };
    list.addEventListener("scroll", check, { passive: true });
    check();
    return () => list.removeEventListener("scroll", check);
  }, [hasMore, loadMore, groups]);

  return { listRef, sentinelRef, listLimit, setListLimit, groups, hasMore, loadMore };
}

// How many of the first `limit` items, in the groups' order, come before the first stand-in.
function fullLead(groups: readonly TaskGroup<GroupItem & { task: TodoTask }>[], limit: number): number {
  let counted = 0;
  for (const group of groups) {
    for (const item of group.tasks) {
      if (counted >= limit || isStandIn(item.task)) return counted;
      counted += 1;
    }
  }
  return counted;
}
