import type { Listen, Unlisten } from "../services/commandClient";
import type { TodoTask } from "../services/records";
import { windowKindOf } from "../windowKind";

// The main window's first task list is asked for as the script starts, before any of the
// interface is built: with thousands of tasks the host's answer then travels while the page
// builds itself instead of after. The shell takes it once; a change to the data before then
// drops it, and the shell asks anew.

export interface ListAtStartDeps {
  listTasks: () => Promise<TodoTask[]>;
  listen: Listen;
}

let asked: Promise<TodoTask[]> | null = null;
let release: Unlisten | null = null;
// Once the shell has looked, the listener goes as soon as it is in place.
let taken = false;

function forget(): void {
  asked = null;
  release?.();
  release = null;
}

// Only the main window shows the list; the others never ask. The page cannot hear of changes
// before the script has been evaluated (the event stream opens in a task of its own), so the list
// goes out at once and a change heard before the shell takes it drops it. Changes to the data come
// from what a user does, which is not before the window shows.
export function askListAtStart(windowParameter: string | null, deps: ListAtStartDeps): Promise<void> {
  if (windowKindOf(windowParameter) !== "main") return Promise.resolve();
  const pending = deps.listTasks();
  // The shell reports a failure when it takes the answer; one it never takes is no one's.
  pending.catch(() => undefined);
  asked = pending;
  let dropped = false;
  return deps
    .listen("larkwell-data-changed", () => {
      dropped = true;
      forget();
    })
    .then((unlisten) => {
      release = unlisten;
      if (dropped || taken) forget();
    })
    .catch(() => forget());
}

// The answer asked for at the start, once; null when none was asked, it was dropped, or it was
// taken already.
export function takeListAskedAtStart(): Promise<TodoTask[]> | null {
  const answer = asked;
  taken = true;
  forget();
  return answer;
}
