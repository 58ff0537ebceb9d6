import { subscribeHeard, type Listen, type Unlisten } from "../services/commandClient";
import { EVENTS } from "../services/events";
import type { TaskHead, TodoTask } from "../services/records";
import type { FirstAnswer } from "../tasks/taskHeads";
import type { AppInfo } from "../services/shellService";
import { windowKindOf } from "../windowKind";

// The main window's first application snapshot and task list are asked for as the script starts,
// before any of the interface is built: with thousands of tasks the host's answers then travel
// while the page builds itself instead of after. The snapshot goes first: the host answers the
// commands of one store in turn, and the shell shows its pages only once it has the snapshot, so
// behind the list it would hold the pages back for the list's whole read. The shell takes each
// once; a change to the data before then drops both, and the shell asks anew.

export interface ListAtStartDeps {
  listTasks: () => Promise<TodoTask[]>;
  // The list's heads, asked instead of the list where there is a way to ask for them.
  listTaskHeads?: () => Promise<TaskHead[]>;
  listen: Listen;
  appInfo?: () => Promise<AppInfo>;
}

let asked: FirstAnswer | null = null;
let askedInfo: Promise<AppInfo> | null = null;
let release: Unlisten | null = null;
// Once the shell has looked for both, the listener goes as soon as it is in place.
const taken = { list: false, info: false };

function forgetAll(): void {
  asked = null;
  askedInfo = null;
  release?.();
  release = null;
}

function releaseWhenTaken(): void {
  if (taken.list && taken.info) {
    release?.();
    release = null;
  }
}

// Only the main window shows the list; the others never ask. The page cannot hear of changes
// before the script has been evaluated (the event stream opens in a task of its own), so the
// commands go out at once and a change heard before the shell takes their answers drops them.
// Changes to the data come from what a user does, which is not before the window shows.
export function askListAtStart(windowParameter: string | null, deps: ListAtStartDeps): Promise<void> {
  if (windowKindOf(windowParameter) !== "main") return Promise.resolve();
  if (deps.appInfo) {
    const info = deps.appInfo();
    // Its failure, too, is the shell's to report when it takes the answer.
    info.catch(() => undefined);
    askedInfo = info;
  } else {
    taken.info = true;
  }
  // The moments go on the page's timeline, where a benchmark of the start reads them.
  performance.mark("larkwell:list-asked");
  const pending: Promise<unknown> = deps.listTaskHeads ? deps.listTaskHeads() : deps.listTasks();
  // The shell reports a failure when it takes the answer; one it never takes is no one's.
  pending.then(() => performance.mark("larkwell:list-answered")).catch(() => undefined);
  asked = deps.listTaskHeads
    ? { heads: pending as Promise<TaskHead[]> }
    : { list: pending as Promise<TodoTask[]> };
  let dropped = false;
  return subscribeHeard(deps.listen, EVENTS.dataChanged, () => {
    dropped = true;
    forgetAll();
  })
    .then((unlisten) => {
      release = unlisten;
      if (dropped) forgetAll();
      else releaseWhenTaken();
    })
    .catch(() => forgetAll());
}

// The answer asked for at the start, once; null when none was asked, it was dropped, or it was
// taken already.
export function takeListAskedAtStart(): FirstAnswer | null {
  const answer = asked;
  asked = null;
  taken.list = true;
  releaseWhenTaken();
  return answer;
}

// The application snapshot asked for at the start, once, as the list.
export function takeAppInfoAskedAtStart(): Promise<AppInfo> | null {
  const answer = askedInfo;
  askedInfo = null;
  taken.info = true;
  releaseWhenTaken();
  return answer;
}
