// What a `larkwell-data-changed` says of a change: that it may have written any task (a restore, an
// import, a sync that applied pages: its payload is null), or which tasks it wrote, the window
// whose command wrote them and the task that command's answer carries back to that window.

export type DataChange =
  | { kind: "any" }
  | { kind: "rows"; taskIds: readonly string[]; window: string | null; answered: string | null };

export const ANY_CHANGE: DataChange = { kind: "any" };

// A payload of another form is read as a change of anything: read again rather than miss a task.
export function readDataChange(payload: unknown): DataChange {
  if (!payload || typeof payload !== "object") return ANY_CHANGE;
  const { taskIds, window, answered } = payload as Record<string, unknown>;
  if (!Array.isArray(taskIds) || !taskIds.every((id) => typeof id === "string")) return ANY_CHANGE;
  return {
    kind: "rows",
    taskIds,
    window: typeof window === "string" ? window : null,
    answered: typeof answered === "string" ? answered : null,
  };
}

// The changes heard, handed over at once to whoever follows them; those heard while nobody does
// (the workspace behind the settings page) are kept for the next follower. Before anyone ever
// followed them, none is kept: the first follower reads everything as it begins.
export class DataChanges {
  private follower: ((change: DataChange) => void) | null = null;
  private followed = false;
  private kept: DataChange[] = [];

  post(change: DataChange): void {
    if (this.follower) return this.follower(change);
    if (!this.followed) return;
    // Past a few the kept ones stand for a change of anything.
    if (change.kind === "any" || this.kept.length >= MOST_KEPT) this.kept = [ANY_CHANGE];
    else if (this.kept[0]?.kind !== "any") this.kept.push(change);
  }

  // Follows the changes from now on, the kept ones first; returns the end of it.
  follow(follower: (change: DataChange) => void): () => void {
    this.follower = follower;
    this.followed = true;
    const kept = this.kept;
    this.kept = [];
    for (const change of kept) follower(change);
    return () => {
      if (this.follower === follower) this.follower = null;
    };
  }
}

const MOST_KEPT = 20;
