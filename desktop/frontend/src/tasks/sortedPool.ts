import type { TodoTask } from "../services/records";
import { nextDayStart } from "../shared/dates";
import { listChanges, noteChanges } from "./listChanges";
import { compareKeys, keyInTodayBefore, sortKey, type SortKey, type SortOrder } from "./ordering";
import { searchIndex, searchTexts, type SearchIndex, type SearchTexts } from "./search";

// Every task and archived task in the list's order, sorted once and then kept in order as a few
// records change (an edit, a change read again): each one changed is taken out and put back in
// its place. Beside the order, what the pages and the search read of each task in it: its page
// facts for one day and its prepared search texts. The sort is stable and its order total: among
// tasks that compare equal the active list's order holds, then the archive's.

export const FACT_ARCHIVED = 1;
export const FACT_TODAY = 2;
export const FACT_PENDING = 4;
export const FACT_IN_PROGRESS = 8;
export const FACT_COMPLETED = 16;
export const FACT_WAITING = 32;
// From the archive's list rather than the active one.
export const FACT_ARCHIVE_LIST = 64;

const STATUS_FACT = {
  pending: FACT_PENDING,
  in_progress: FACT_IN_PROGRESS,
  completed: FACT_COMPLETED,
} as const;

// What the pages and their counts read of a task, as bits, as of the day that ends at `end`.
function factsOf(task: TodoTask, key: SortKey, end: number, archiveList: boolean): number {
  let fact = archiveList ? FACT_ARCHIVE_LIST : 0;
  if (key.archived) fact |= FACT_ARCHIVED;
  if (keyInTodayBefore(key, end)) fact |= FACT_TODAY;
  fact |= STATUS_FACT[task.status] ?? 0;
  if (!key.done && task.waitingAt) fact |= FACT_WAITING;
  return fact;
}

// The page facts of each task of a list as of the day of `day` (a local midnight).
function factsOfList(
  list: readonly TodoTask[],
  archived: ReadonlySet<TodoTask> | null,
  day: number,
): Uint8Array {
  const end = nextDayStart(day);
  const of = new Uint8Array(list.length);
  for (let i = 0; i < list.length; i += 1)
    of[i] = factsOf(list[i], sortKey(list[i]), end, archived?.has(list[i]) ?? false);
  return of;
}

function without(array: Uint8Array, at: number): Uint8Array {
  const next = new Uint8Array(array.length - 1);
  next.set(array.subarray(0, at));
  next.set(array.subarray(at + 1), at);
  return next;
}

function inserted(array: Uint8Array, at: number, value: number): Uint8Array {
  const next = new Uint8Array(array.length + 1);
  next.set(array.subarray(0, at));
  next[at] = value;
  next.set(array.subarray(at), at + 1);
  return next;
}

export class SortedPool {
  private texts: SearchTexts[] | null = null;
  private facts: { day: number; of: Uint8Array } | null = null;
  // The last page walked, and the records the last follow took out and put back with the facts
  // before and after it: the next page of the same filter follows that page by them.
  private lastPage: { bit: number; of: Uint8Array; list: TodoTask[] } | null = null;
  private followed: { from: Uint8Array; to: Uint8Array; gone: TodoTask[]; come: TodoTask[] } | null = null;
  // What a caller made of each task, by what makes it (searchHitsOf): made again after a change.
  made = new Map<unknown, unknown[]>();

  private constructor(
    public tasks: TodoTask[],
    public archivedTasks: TodoTask[],
    readonly order: SortOrder,
    readonly list: TodoTask[],
  ) {}

  // Sorted at once; a long list is better sorted in slices (PoolSort).
  static sorted(tasks: TodoTask[], archivedTasks: TodoTask[], order: SortOrder): SortedPool {
    const sort = new PoolSort(tasks, archivedTasks, order);
    sort.step(() => false);
    return sort.pool!;
  }

  static of(tasks: TodoTask[], archivedTasks: TodoTask[], order: SortOrder, list: TodoTask[]): SortedPool {
    return new SortedPool(tasks, archivedTasks, order, list);
  }

  holds(tasks: readonly TodoTask[], archivedTasks: readonly TodoTask[], order: SortOrder): boolean {
    return this.tasks === tasks && this.archivedTasks === archivedTasks && this.order === order;
  }

  // Follows new lists that differ from the pool's by a few records; false (and the pool as it
  // was) when they differ by more, or in its order.
  follow(tasks: TodoTask[], archivedTasks: TodoTask[], order: SortOrder): boolean {
    if (order !== this.order) return false;
    if (this.holds(tasks, archivedTasks, order)) return true;
    const active = listChanges(this.tasks, tasks);
    const archive = active && listChanges(this.archivedTasks, archivedTasks);
    if (!active || !archive) return false;
    // Every record taken out first, so that each put back meets only records that stay; the
    // last place first, so that the places found stand.
    const places = [...active.gone, ...archive.gone].map((task) => this.list.indexOf(task));
    if (places.some((at) => at < 0)) return false;
    const factsBefore = this.facts?.of ?? null;
    for (const at of places.sort((a, b) => b - a)) {
      this.list.splice(at, 1);
      if (this.texts) this.texts.splice(at, 1);
      if (this.facts) this.facts.of = without(this.facts.of, at);
    }
    this.tasks = tasks;
    this.archivedTasks = archivedTasks;
    const end = this.facts ? nextDayStart(this.facts.day) : 0;
    for (const [changed, fromArchive] of [
      [active.come, false],
      [archive.come, true],
    ] as const) {
      for (const task of changed) {
        const at = this.placeOf(task);
        this.list.splice(at, 0, task);
        if (this.texts) this.texts.splice(at, 0, searchTexts(task));
        if (this.facts)
          this.facts.of = inserted(this.facts.of, at, factsOf(task, sortKey(task), end, fromArchive));
      }
    }
    this.made = new Map();
    this.followed =
      factsBefore && this.facts
        ? {
            from: factsBefore,
            to: this.facts.of,
            gone: [...active.gone, ...archive.gone],
            come: [...active.come, ...archive.come],
          }
        : null;
    return true;
  }

  // Where the stable sort puts `task` among the pool's records (it is not among them): after
  // every record it follows, the lists' order deciding between records that compare equal.
  private placeOf(task: TodoTask): number {
    const key = sortKey(task);
    let rank = -1;
    const rankOf = (other: TodoTask) => {
      const at = this.tasks.indexOf(other);
      return at >= 0 ? at : this.tasks.length + this.archivedTasks.indexOf(other);
    };
    let lo = 0;
    let hi = this.list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const other = this.list[mid];
      let c = compareKeys(key, sortKey(other), this.order);
      if (c === 0) {
        if (rank < 0) rank = rankOf(task);
        c = rank - rankOf(other);
      }
      if (c > 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Each task's page facts in the pool's order, as of `day` (a local midnight).
  factsFor(day: number): Uint8Array {
    if (this.facts?.day === day) return this.facts.of;
    const archived = this.archivedTasks.length > 0 ? new Set(this.archivedTasks) : null;
    this.facts = { day, of: factsOfList(this.list, archived, day) };
    return this.facts.of;
  }

  // The pool with each task's prepared search texts beside it.
  index(): SearchIndex {
    this.texts ??= searchIndex(this.list).texts as SearchTexts[];
    return { tasks: this.list, texts: this.texts };
  }

  hasIndex(): boolean {
    return this.texts !== null;
  }

  // The active tasks that a page filter lets pass, in the list's order, as of `day`: after a
  // follow, the same filter's last page with the records it changed (noted for whoever follows
  // the page by its changes), else a walk of the whole pool.
  page(bit: number, day: number): TodoTask[] {
    const of = this.factsFor(day);
    const last = this.lastPage;
    const followed = this.followed;
    let out =
      last && followed && last.bit === bit && last.of === followed.from && followed.to === of
        ? this.followPage(last.list, followed, bit, of)
        : null;
    if (out === null) {
      out = [];
      for (let i = 0; i < of.length; i += 1)
        if ((of[i] & (bit | FACT_ARCHIVE_LIST)) === bit) out.push(this.list[i]);
    }
    this.lastPage = { bit, of, list: out };
    return out;
  }

  private followPage(
    before: TodoTask[],
    followed: { gone: TodoTask[]; come: TodoTask[] },
    bit: number,
    of: Uint8Array,
  ): TodoTask[] | null {
    const mask = bit | FACT_ARCHIVE_LIST;
    const next = before.slice();
    const gone: TodoTask[] = [];
    for (const task of followed.gone) {
      const at = next.indexOf(task);
      if (at < 0) continue;
      next.splice(at, 1);
      gone.push(task);
    }
    // In the pool's order, which is the page's: each put in after the page's record before it.
    const places = followed.come
      .map((task) => this.list.indexOf(task))
      .filter((at) => at >= 0 && (of[at] & mask) === bit)
      .sort((a, b) => a - b);
    const come: TodoTask[] = [];
    const comeAt: number[] = [];
    for (const place of places) {
      let back = place - 1;
      while (back >= 0 && (of[back] & mask) !== bit) back -= 1;
      const at = back < 0 ? 0 : next.indexOf(this.list[back]) + 1;
      if (at === 0 && back >= 0) return null;
      next.splice(at, 0, this.list[place]);
      come.push(this.list[place]);
      comeAt.push(at);
    }
    return noteChanges(before, next, { gone, come, comeAt });
  }
}

const RUN = 2048;
// The most records one part of a merge places.
const MERGE_PART = 8192;

// The pool sorted a part at a time: each task's sort key read a run at a time, runs of a few
// thousand records sorted each at once, then merged a pair of runs at a time, so that sorting
// 100,000 records never holds the page's thread for long. `step` goes on until it is done or
// `stop` says so between two parts.
export class PoolSort {
  pool: SortedPool | null = null;
  private readonly all: TodoTask[];
  private readonly keys: SortKey[];
  private from: Int32Array;
  private to: Int32Array;
  private phase: "keys" | "runs" | "merge" = "keys";
  private width = RUN;
  private at = 0;
  // The merge of a pair of runs under way: where each run and the merged run have got to.
  private merging: { i: number; middle: number; j: number; right: number; k: number } | null = null;

  constructor(
    readonly tasks: TodoTask[],
    readonly archivedTasks: TodoTask[],
    readonly order: SortOrder,
  ) {
    this.all = archivedTasks.length > 0 ? tasks.concat(archivedTasks) : tasks;
    this.keys = new Array<SortKey>(this.all.length);
    this.from = new Int32Array(this.all.length);
    this.to = new Int32Array(this.all.length);
  }

  holds(tasks: readonly TodoTask[], archivedTasks: readonly TodoTask[], order: SortOrder): boolean {
    return this.tasks === tasks && this.archivedTasks === archivedTasks && this.order === order;
  }

  private compare = (a: number, b: number): number =>
    compareKeys(this.keys[a], this.keys[b], this.order) || a - b;

  // True once sorted (then `pool` holds the result).
  step(stop: () => boolean): boolean {
    const n = this.all.length;
    while (this.pool === null) {
      const end = Math.min(n, this.at + RUN);
      if (this.phase === "keys") {
        for (let i = this.at; i < end; i += 1) {
          this.keys[i] = sortKey(this.all[i]);
          this.from[i] = i;
        }
        this.at = end;
        if (this.at >= n) [this.phase, this.at] = ["runs", 0];
      } else if (this.phase === "runs") {
        this.from.subarray(this.at, end).sort(this.compare);
        this.at = end;
        if (this.at >= n) [this.phase, this.at] = ["merge", 0];
      } else if (this.width >= n) {
        this.pool = SortedPool.of(
          this.tasks,
          this.archivedTasks,
          this.order,
          Array.from(this.from, (i) => this.all[i]),
        );
        break;
      } else {
        const middle = Math.min(n, this.at + this.width);
        this.merging ??= {
          i: this.at,
          middle,
          j: middle,
          right: Math.min(n, this.at + 2 * this.width),
          k: this.at,
        };
        if (this.merge(this.merging)) {
          this.merging = null;
          this.at += 2 * this.width;
          if (this.at >= n) {
            [this.from, this.to] = [this.to, this.from];
            this.width *= 2;
            this.at = 0;
          }
        }
      }
      if (stop()) break;
    }
    return this.pool !== null;
  }

  // Places up to MERGE_PART records of the merge; true once it is whole.
  private merge(m: { i: number; middle: number; j: number; right: number; k: number }): boolean {
    const { from, to } = this;
    let { i, j, k } = m;
    const { middle, right } = m;
    const until = Math.min(right, k + MERGE_PART);
    while (k < until && i < middle && j < right)
      to[k++] = this.compare(from[i], from[j]) <= 0 ? from[i++] : from[j++];
    while (k < until && i < middle) to[k++] = from[i++];
    while (k < until && j < right) to[k++] = from[j++];
    Object.assign(m, { i, j, k });
    return k >= right;
  }
}
