// What changed from one list of records to the next when little did: a change of one task
// replaces its record in place, removes it or appends one, and leaves every other record where it
// was. What is derived from a long list can then follow those few records instead of reading the
// whole list again.

export interface ListChanges<T> {
  // The records no longer in the list, and those new to it (a record replaced counts as both).
  gone: T[];
  come: T[];
  // Where each record come stands in the new list, in the same order.
  comeAt: number[];
}

// What the maker of a list noted of how it differs from the list it was made from: a walk of
// 100,000 records for each that follows the list (the tallies, the sorted pool) then finds it at
// once. Lists are never changed in place, so a pair noted stays true. The list it was made from
// is held weakly: each list holding the one before would keep every list there ever was.
const noted = new WeakMap<
  readonly unknown[],
  { before: WeakRef<readonly unknown[]>; changes: ListChanges<unknown> }
>();

// Notes that `after` is `before` with `changes` (as listChanges would find them); returns `after`.
export function noteChanges<T>(before: readonly T[], after: T[], changes: ListChanges<T>): T[] {
  noted.set(after, { before: new WeakRef(before), changes: changes as ListChanges<unknown> });
  return after;
}

// The records gone and come from `before` to `after`, compared by identity, in one walk of both;
// null when more than `most` changed, or the lists differ in a way these changes do not make.
export function listChanges<T>(before: readonly T[], after: readonly T[], most = 256): ListChanges<T> | null {
  const known = noted.get(after);
  if (known !== undefined && known.before.deref() === before) {
    const changes = known.changes as ListChanges<T>;
    return changes.gone.length + changes.come.length > most ? null : changes;
  }
  const gone: T[] = [];
  const come: T[] = [];
  const comeAt: number[] = [];
  let i = 0;
  let j = 0;
  while (i < before.length && j < after.length) {
    if (before[i] === after[j]) {
      i += 1;
      j += 1;
      continue;
    }
    if (i + 1 < before.length && before[i + 1] === after[j]) {
      // `before[i]` was taken out.
      gone.push(before[i]);
      i += 1;
    } else if (j + 1 < after.length && before[i] === after[j + 1]) {
      // `after[j]` was put in.
      come.push(after[j]);
      comeAt.push(j);
      j += 1;
    } else {
      // Replaced in place.
      gone.push(before[i]);
      come.push(after[j]);
      comeAt.push(j);
      i += 1;
      j += 1;
    }
    if (gone.length + come.length > most) return null;
  }
  for (; i < before.length; i += 1) gone.push(before[i]);
  for (; j < after.length; j += 1) {
    come.push(after[j]);
    comeAt.push(j);
  }
  return gone.length + come.length > most ? null : { gone, come, comeAt };
}

// A tally over a long list that follows the list a few records at a time: each record gone is
// taken off a copy of the last tally and each record come is added, where the list changed by
// little and `basis` (what else the tally reads: a filter, a day) is the same; otherwise it is
// tallied anew.
export class ListTally<T, R, B = undefined> {
  private list: readonly T[] | null = null;
  private basis: B | undefined = undefined;
  private result: R | null = null;

  constructor(
    private readonly empty: () => R,
    private readonly copy: (result: R) => R,
    // Adds one record to the tally (`sign` 1) or takes it off (-1), in place.
    private readonly count: (result: R, record: T, sign: 1 | -1, basis: B) => void,
  ) {}

  of(list: readonly T[], basis: B): R {
    if (this.result !== null && list === this.list && basis === this.basis) return this.result;
    const changes =
      this.result !== null && this.list !== null && basis === this.basis
        ? listChanges(this.list, list)
        : null;
    let result: R;
    if (changes && this.result !== null) {
      result = this.copy(this.result);
      for (const record of changes.gone) this.count(result, record, -1, basis);
      for (const record of changes.come) this.count(result, record, 1, basis);
    } else {
      result = this.empty();
      for (const record of list) this.count(result, record, 1, basis);
    }
    this.list = list;
    this.basis = basis;
    this.result = result;
    return result;
  }
}
