import { localMidnight, nextDayStart, nowMs } from "../shared/dates";
import type { TaskService } from "../services/taskService";
import type { RecognitionResult, TodoDraft, TodoStatus, TodoStep, TodoTask } from "../services/records";
import { userMessageOr } from "../services/userError";
import {
  countTask,
  inToday,
  pageFilter,
  sortTasks,
  taskInTodayBefore,
  type PageCounts,
  type SortOrder,
  type StorePage,
  type TaskCounts,
} from "./ordering";
import { countCategory } from "./categories";
import { ListTally, noteChanges } from "./listChanges";
import { narrowsFrom, prepareSearchTexts, searchPositions } from "./search";
import {
  FACT_ARCHIVED,
  FACT_COMPLETED,
  FACT_IN_PROGRESS,
  FACT_PENDING,
  FACT_TODAY,
  FACT_WAITING,
  PoolSort,
  SortedPool,
} from "./sortedPool";
import { subscribe, type Listen } from "../services/commandClient";
import { EVENTS } from "../services/events";
import { ANY_CHANGE, DataChanges, readDataChange, type DataChange } from "./dataChange";
import { fillStandIn, firstViewIds, isStandIn, standIn, type FirstAnswer } from "./taskHeads";
import type { TaskHead } from "../services/records";

// The main window's one copy of the task lists. Every change goes through a back-end command and
// is applied only from the record the back end returns: nothing changes locally before that.

export const BUSY_MESSAGE = "正在处理，请稍候";

export type TaskAction =
  | "create"
  | "start"
  | "complete"
  | "today-complete"
  | "reopen"
  | "waiting"
  | "waiting-cancel"
  | "hold"
  | "restore";

export interface TaskDataState {
  loading: boolean;
  // The list holds stand-ins (taskHeads.ts) for the tasks not shown first, until the rest comes.
  partial: boolean;
  loadError: string | null;
  search: string;
  status: StorePage;
  sortOrder: SortOrder;
  tasks: TodoTask[];
  visibleTasks: TodoTask[];
  counts: TaskCounts;
  archivedTasks: TodoTask[];
  archivedLoadError: string | null;
  saving: boolean;
  recognizing: boolean;
  busyTaskIds: string[];
  deletingTaskId: string | null;
  addingAttachment: boolean;
}

export type MutationResult = { ok: true; task?: TodoTask } | { ok: false; message: string };
export type RecognizeResult = RecognitionResult | { kind: "error"; message: string };
// `notice`: what of the clipboard was not saved beside the stored `paths`.
export type ClipboardSaveResult =
  { ok: true; paths: string[]; notice: string | null } | { ok: false; message: string };
export type WorkflowRunKind = "advance" | "undo" | "move";

// The commands the core runs; the workflow, steps and attachment commands may be missing from a
// service, which the core then refuses in words.
type Required =
  | "listTasks"
  | "listArchived"
  | "createTask"
  | "updateTask"
  | "setTaskStatus"
  | "setTaskUrgent"
  | "setTaskWaiting"
  | "archiveTask"
  | "restoreTask"
  | "deleteTask"
  | "recognizeAttachment"
  | "recognizeClipboard"
  | "saveClipboardAttachment"
  | "getAttachmentDataUrl"
  | "importAttachmentFile"
  | "getAttachmentMeta";
export type TaskDataService = Pick<TaskService, Required> &
  Partial<
    Pick<
      TaskService,
      | "advanceTask"
      | "undoTask"
      | "moveTaskStage"
      | "setTaskSteps"
      | "appendTaskAttachments"
      | "getTasks"
      | "restTakenIn"
    >
  >;

const SAVE_FALLBACK = "保存失败";
const ATTACH_FALLBACK = "添加剪贴板内容失败";
const RECOGNIZE_FALLBACK = "识别失败";
// How many tasks of each page come in full ahead of the rest: two pages of cards.
const FIRST_VIEW = 20;
// How many records of the rest one read brings: a few milliseconds of the page's thread to take in.
const REST_CHUNK = 2000;
const REST_AHEAD = 3;

// `list` with the tasks of `found` in place of those with their ids (the rest appended), and
// without those of `gone`, in one walk.
function replaceRows(
  list: TodoTask[],
  found: ReadonlyMap<string, TodoTask>,
  gone: ReadonlySet<string>,
): TodoTask[] {
  const placed = new Set<string>();
  const next: TodoTask[] = [];
  for (const task of list) {
    if (gone.has(task.id)) continue;
    const replaced = found.get(task.id);
    if (replaced) placed.add(task.id);
    next.push(replaced ?? task);
  }
  for (const [id, task] of found) if (!placed.has(id)) next.push(task);
  return next;
}

// Each notes what it changed, for whatever follows the list by its changes.
function upsert(list: TodoTask[], task: TodoTask): TodoTask[] {
  const at = list.findIndex((item) => item.id === task.id);
  if (at < 0) return noteChanges(list, [...list, task], { gone: [], come: [task], comeAt: [list.length] });
  const next = list.slice();
  next[at] = task;
  const same = list[at] === task;
  return noteChanges(list, next, {
    gone: same ? [] : [list[at]],
    come: same ? [] : [task],
    comeAt: same ? [] : [at],
  });
}

function without(list: TodoTask[], id: string): TodoTask[] {
  const gone = list.filter((item) => item.id === id);
  return gone.length > 0
    ? noteChanges(
        list,
        list.filter((item) => item.id !== id),
        { gone, come: [], comeAt: [] },
      )
    : list;
}

export class TaskDataCore {
  private state: TaskDataState = {
    loading: false,
    partial: false,
    loadError: null,
    search: "",
    status: "today",
    sortOrder: "due",
    tasks: [],
    visibleTasks: [],
    counts: { today: 0, pending: 0, in_progress: 0, completed: 0 },
    archivedTasks: [],
    archivedLoadError: null,
    saving: false,
    recognizing: false,
    busyTaskIds: [],
    deletingTaskId: null,
    addingAttachment: false,
  };
  private readonly listeners = new Set<() => void>();
  private loadGeneration = 0;
  // The list load in flight, which a task asked for waits on.
  private inFlight: Promise<void> | null = null;
  private archiveGeneration = 0;
  private archiveVersion = 0;
  // One set per list load in flight: the ids changed locally since that load began.
  private readonly changedDuringLoads = new Set<Set<string>>();
  private derivedOnce = false;
  // The local day the lists were last derived on.
  private derivedDay = Number.NaN;
  // The counts, kept as the list changes a few tasks at a time.
  private readonly tally = new ListTally<TodoTask, TaskCounts, number>(
    () => ({ today: 0, pending: 0, in_progress: 0, completed: 0 }),
    (counts) => ({ ...counts }),
    countTask,
  );
  private readonly categoryTally = new ListTally<TodoTask, Map<string, number>, undefined>(
    () => new Map(),
    (counts) => new Map(counts),
    countCategory,
  );
  // The lists sorted once and kept in order as they change, and a sort of them under way.
  private pool: SortedPool | null = null;
  private poolSort: PoolSort | null = null;
  // The hits of each text typed on the way to the current search, and what they were found in.
  private trail: SearchTrail | null = null;
  // The newest read of each task read again after a change, by its number.
  private rowReads = 0;
  private readonly rowRead = new Map<string, number>();
  private readonly takenAnswers = new Set<string>();
  // The commands of this core on their way, each until its answer is taken in.
  private readonly running = new Set<Promise<MutationResult>>();
  // Set while the answer of a command is taken in: what the person just did, to be drawn at once.
  private answering = 0;

  // `window`: the label of the window the core belongs to, whose own commands' answers it takes.
  constructor(
    private readonly service: TaskDataService,
    private readonly onAction: (action: TaskAction) => void = () => undefined,
    private readonly clock: () => number = Date.now,
    private readonly window = "main",
  ) {}

  // The back end's changes as this core hears them, kept for whoever follows them (the workspace
  // while it is shown).
  readonly changes = new DataChanges();

  // Hears `larkwell-data-changed` until the returned release; a failed listen is the shell's to
  // report, which hears the same event.
  hearChanges(listen: Listen): () => void {
    return subscribe<unknown>(listen, EVENTS.dataChanged, (payload) =>
      this.changes.post(readDataChange(payload)),
    );
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): TaskDataState => this.state;

  // A stand-in is no task to act on: until the rest has come it is not found.
  getTaskById(id: string): TodoTask | undefined {
    const task =
      this.state.tasks.find((each) => each.id === id) ??
      this.state.archivedTasks.find((each) => each.id === id);
    return task && !isStandIn(task) ? task : undefined;
  }

  async ensureTask(id: string): Promise<TodoTask | null> {
    const cached = this.state.tasks.find((task) => task.id === id);
    if (cached && !isStandIn(cached)) return cached;
    if (cached && this.inFlight) await this.inFlight;
    else await this.loadTasks();
    const loaded = this.state.tasks.find((task) => task.id === id);
    return loaded && !isStandIn(loaded) ? loaded : null;
  }

  setSearch(text: string): void {
    if (text === this.state.search) return;
    this.update({ search: text });
  }

  setStatus(page: StorePage): void {
    if (page === this.state.status) return;
    this.update({ status: page });
  }

  setSortOrder(order: SortOrder): void {
    const chosen: SortOrder = order === "added" ? "added" : "due";
    if (chosen === this.state.sortOrder) return;
    this.update({ sortOrder: chosen });
  }

  dispose(): void {
    this.listeners.clear();
  }

  // `asked`: what was asked for already (the page asks at once, before its settings are read):
  // the list, or its heads, which the core follows with the first view's tasks in full and then
  // the list. Nothing can change locally before the core exists.
  loadTasks(asked?: Promise<TodoTask[]> | FirstAnswer): Promise<void> {
    const loading = this.load(asked).finally(() => {
      if (this.inFlight === loading) this.inFlight = null;
    });
    this.inFlight = loading;
    return loading;
  }

  private async load(asked?: Promise<TodoTask[]> | FirstAnswer): Promise<void> {
    const generation = ++this.loadGeneration;
    const changed = new Set<string>();
    this.changedDuringLoads.add(changed);
    this.update({ loading: true });
    try {
      let whole: Promise<TodoTask[]> | undefined;
      if (asked && "heads" in asked) {
        const rest = await this.showFirst(asked.heads, generation, changed);
        if (rest && (await this.readRest(rest, generation))) return;
      } else if (asked) whole = "list" in asked ? asked.list : asked;
      if (generation !== this.loadGeneration) return;
      const answer = await (whole ?? this.service.listTasks());
      if (generation !== this.loadGeneration) return;
      const list = Array.isArray(answer) ? answer : [];
      this.update({ tasks: this.withLocal(list, changed), loading: false, loadError: null, partial: false });
    } catch (error) {
      if (generation !== this.loadGeneration) return;
      // Stand-ins are no list to keep: the page shows the failure as it does for a first list.
      const dropped: Partial<TaskDataState> = this.state.partial ? { tasks: [], partial: false } : {};
      this.update({ ...dropped, loading: false, loadError: userMessageOr(error, "加载待办失败，请重试。") });
    } finally {
      this.changedDuringLoads.delete(changed);
    }
  }

  // `list` with the tasks changed here since the load began as they were changed.
  private withLocal(list: readonly TodoTask[], changed: Set<string>): TodoTask[] {
    const kept = list.filter((task) => !changed.has(task.id));
    const local = [...changed]
      .map((id) => this.state.tasks.find((task) => task.id === id))
      .filter((task): task is TodoTask => !!task && !isStandIn(task));
    return [...kept, ...local];
  }

  // Puts the heads in the list as stand-ins, with the first view's tasks in full, and returns once
  // they are painted: the list's answer, tens of megabytes, held the page's thread before the paint
  // when it was asked for right behind them (seconds in WebKit). Any failure of the heads or the
  // first view leaves it to the list alone.
  // The rest is asked for as soon as the stand-ins are in the list (the back end reads it while
  // the page draws them) and taken in once they are painted; none when they are not shown.
  private async showFirst(
    heads: Promise<TaskHead[]>,
    generation: number,
    changed: Set<string>,
  ): Promise<RestReads | null> {
    const getTasks = this.service.getTasks;
    let rest: RestReads;
    try {
      const answer = await heads;
      if (generation !== this.loadGeneration || !Array.isArray(answer) || !getTasks) return null;
      const standing = answer.map(standIn);
      const full = await getTasks(
        firstViewIds(standing, this.state.sortOrder, nowMs(this.clock()), FIRST_VIEW),
      );
      if (generation !== this.loadGeneration || !Array.isArray(full)) return null;
      const byId = new Map(full.map((task) => [task.id, task]));
      // Asked for before the stand-ins are drawn, which takes the page a while at 100,000 tasks.
      let reads: RestReads | null = null;
      this.update(
        {
          tasks: this.withLocal(
            standing.map((task) => byId.get(task.id) ?? task),
            changed,
          ),
          partial: true,
        },
        false,
        () => {
          reads = new RestReads(getTasks, this.state.visibleTasks, this.state.tasks);
        },
      );
      rest = reads!;
    } catch {
      return null;
    }
    await afterPaint();
    return rest;
  }

  // The records of the stand-ins, read a few thousand at a time (the page's own list first) and
  // each put into its stand-in, which becomes the task's record where it stands: the order, the
  // pages and the counts read only what its head had, so nothing derived from the list changes,
  // where the whole list as one answer held the page's thread for seconds at 100,000 tasks. A task
  // whose head changed meanwhile takes its record's place, and one no longer listed goes. A task
  // changed here or read again meanwhile is a record already. False when a read failed: the list
  // is read whole then.
  private async readRest(rest: RestReads, generation: number): Promise<boolean> {
    const replaced = new Map<string, TodoTask>();
    const gone = new Set<string>();
    const filled: TodoTask[] = [];
    try {
      for (let part = 0; part < rest.parts; part += 1) {
        const answer = await rest.take(part);
        if (generation !== this.loadGeneration) return true;
        const standing = rest.standing(part);
        const recordOf = inOrderAsked(Array.isArray(answer) ? (answer as TodoTask[]) : []);
        for (const stand of standing) {
          const record = recordOf(stand.id);
          if (!isStandIn(stand)) continue;
          if (!record) gone.add(stand.id);
          else if (fillStandIn(stand, record)) filled.push(stand);
          else replaced.set(record.id, record);
        }
        // The search's texts of each part as it comes, a few milliseconds a part: prepared over
        // the whole list at once they held the first key for half a second at 100,000 tasks.
        prepareSearchTexts(filled);
        filled.length = 0;
      }
    } catch {
      return generation !== this.loadGeneration;
    }
    if (generation !== this.loadGeneration) return true;
    const tasks =
      replaced.size > 0 || gone.size > 0 ? replaceRows(this.state.tasks, replaced, gone) : this.state.tasks;
    this.update({ tasks, loading: false, loadError: null, partial: false });
    // Else the engine keeps the parts' answers until its heap has doubled: at 100,000 tasks the
    // page's web process held hundreds of megabytes more for minutes.
    this.service.restTakenIn?.();
    return true;
  }

  // The one place that decides what a change makes the core read again: after one that may have
  // written any task (a restore, an import, a sync that applied pages) both lists; after one that
  // names its tasks, those tasks, but for the one this window's own command answered with when the
  // core took that answer (`run`). A change of no task reads nothing.
  followChange(change: DataChange): Promise<void> {
    if (change.kind === "any")
      return Promise.all([this.loadTasks(), this.loadArchived()]).then(() => undefined);
    const own = change.window === this.window;
    // The back end sends a change before its command's answer: while a command of this core is on
    // its way the answer it brings may be this change's, which then needs no read of its own.
    if (own && change.answered !== null && this.running.size > 0)
      return Promise.allSettled([...this.running]).then(() => this.followRows(change, own));
    return this.followRows(change, own);
  }

  private followRows(change: Extract<DataChange, { kind: "rows" }>, own: boolean): Promise<void> {
    const ids = [...new Set(change.taskIds)].filter(
      (id) => !(own && id === change.answered && this.tookAnswer(id)),
    );
    return ids.length === 0 ? Promise.resolve() : this.readRows(ids);
  }

  // Whether this core took the answer a change of this window's own names, once the commands on
  // their way when it was heard have ended. A command of this window that went round the core (a
  // control calling the service itself, a test driving the host) brought the core nothing: its
  // task is read like any other.
  private tookAnswer(id: string): boolean {
    return this.takenAnswers.delete(id);
  }

  private noteAnswerTaken(id: string): void {
    remember(this.takenAnswers, id);
  }

  // The tasks read again by id. The command answers the live tasks that are not archived: one it
  // leaves out was archived or deleted, and the archive is read again when it may have moved one.
  // A task read again by a later change, changed here meanwhile or read by a list load begun
  // since keeps what that brought.
  private async readRows(ids: readonly string[]): Promise<void> {
    const getTasks = this.service.getTasks;
    if (!getTasks) return this.followChange(ANY_CHANGE);
    const generation = this.loadGeneration;
    const asked = ++this.rowReads;
    for (const id of ids) this.rowRead.set(id, asked);
    const changed = new Set<string>();
    this.changedDuringLoads.add(changed);
    let answer: unknown;
    try {
      answer = await getTasks([...ids]);
    } catch {
      // The whole list then, which tells its own failure.
      if (generation === this.loadGeneration) await this.followChange(ANY_CHANGE);
      return;
    } finally {
      this.changedDuringLoads.delete(changed);
    }
    const fresh = ids.filter((id) => this.rowRead.get(id) === asked && !changed.has(id));
    for (const id of fresh) this.rowRead.delete(id);
    if (generation !== this.loadGeneration || fresh.length === 0) return;
    const found = new Map<string, TodoTask>();
    for (const task of Array.isArray(answer) ? (answer as TodoTask[]) : [])
      if (fresh.includes(task.id)) found.set(task.id, task);
    const gone = new Set(fresh.filter((id) => !found.has(id)));
    const archived = this.state.archivedTasks;
    const archiveMoved = fresh.some((id) => (found.has(id) ? archived.some((task) => task.id === id) : true));
    const tasks = replaceRows(this.state.tasks, found, gone);
    for (const set of this.changedDuringLoads) for (const id of fresh) set.add(id);
    this.update({
      tasks,
      archivedTasks: found.size > 0 ? archived.filter((task) => !found.has(task.id)) : archived,
    });
    if (archiveMoved) {
      this.archiveVersion += 1;
      await this.loadArchived();
    }
  }

  async loadArchived(): Promise<void> {
    const generation = ++this.archiveGeneration;
    const version = this.archiveVersion;
    const current = () => generation === this.archiveGeneration && version === this.archiveVersion;
    try {
      const answer = await this.service.listArchived();
      if (!current()) return;
      this.update({ archivedTasks: Array.isArray(answer) ? answer : [], archivedLoadError: null });
    } catch (error) {
      if (!current()) return;
      this.update({ archivedLoadError: userMessageOr(error, "无法读取已搁置任务") });
    }
  }

  // ---- mutations ----

  createTask(draft: TodoDraft): Promise<MutationResult> {
    if (this.state.saving || this.state.recognizing) return refused();
    return this.run(
      null,
      SAVE_FALLBACK,
      { saving: true },
      () => this.service.createTask(draft),
      (task) => {
        this.update({ tasks: upsert(this.state.tasks, task) });
        this.report(task.status === "completed" ? "complete" : "create");
      },
    );
  }

  updateTask(id: string, draft: TodoDraft, expected?: string | null): Promise<MutationResult> {
    if (this.state.saving || this.state.recognizing || this.isBusy(id)) return refused();
    const before = this.getTaskById(id);
    const wasArchived = !!before && this.state.archivedTasks.some((task) => task.id === id);
    const call = () =>
      expected === undefined
        ? this.service.updateTask(id, draft)
        : this.service.updateTask(id, draft, expected);
    return this.run(id, SAVE_FALLBACK, { saving: true }, call, (task) => {
      this.placeByArchive(task, wasArchived);
      this.afterStatusChange(before, task, "completion");
    });
  }

  setTaskStatus(id: string, status: TodoStatus, expected?: string | null): Promise<MutationResult> {
    if (this.isBusy(id)) return refused();
    const before = this.getTaskById(id);
    const call = () =>
      expected === undefined
        ? this.service.setTaskStatus(id, status)
        : this.service.setTaskStatus(id, status, expected);
    return this.run(id, SAVE_FALLBACK, {}, call, (task) => {
      this.update({ tasks: upsert(this.state.tasks, task) });
      this.afterStatusChange(before, task, "status");
    });
  }

  runWorkflow(id: string, kind: WorkflowRunKind, stageId?: string): Promise<MutationResult> {
    if (this.state.saving || this.state.recognizing || this.isBusy(id)) return refused();
    const before = this.getTaskById(id);
    if (!before) return Promise.resolve({ ok: false, message: "任务已不存在" });
    const { advanceTask, undoTask, moveTaskStage } = this.service;
    const expected = before.updatedAt;
    let call: (() => Promise<TodoTask>) | null = null;
    if (kind === "advance" && advanceTask) call = () => advanceTask(id, expected);
    else if (kind === "undo" && undoTask) call = () => undoTask(id, expected);
    else if (kind === "move" && moveTaskStage && typeof stageId === "string")
      call = () => moveTaskStage(id, stageId, expected);
    if (!call) return Promise.resolve({ ok: false, message: "当前服务不支持状态流转" });
    return this.run(id, SAVE_FALLBACK, {}, call, (task) => {
      this.update({ tasks: upsert(this.state.tasks, task) });
      this.afterStatusChange(before, task, "workflow");
    });
  }

  setTaskSteps(
    id: string,
    steps: TodoStep[],
    completedStepId: string | null,
    expected?: string | null,
  ): Promise<MutationResult> {
    if (this.state.saving || this.state.recognizing || this.isBusy(id)) return refused();
    const setSteps = this.service.setTaskSteps;
    if (!setSteps) return Promise.resolve({ ok: false, message: "当前服务不支持任务步骤" });
    const before = this.getTaskById(id);
    const version = expected ?? before?.updatedAt ?? null;
    return this.run(
      id,
      SAVE_FALLBACK,
      {},
      () => setSteps(id, steps, completedStepId, version),
      (task) => {
        this.update({ tasks: upsert(this.state.tasks, task) });
        this.afterStatusChange(before, task, "completion");
      },
    );
  }

  setTaskUrgent(id: string, urgent: boolean): Promise<MutationResult> {
    if (this.isBusy(id)) return refused();
    return this.run(
      id,
      SAVE_FALLBACK,
      {},
      () => this.service.setTaskUrgent(id, urgent),
      (task) => {
        this.update({ tasks: upsert(this.state.tasks, task) });
      },
    );
  }

  setTaskWaiting(id: string, waiting: boolean): Promise<MutationResult> {
    if (this.isBusy(id)) return refused();
    const before = this.getTaskById(id);
    return this.run(
      id,
      SAVE_FALLBACK,
      {},
      () => this.service.setTaskWaiting(id, waiting),
      (task) => {
        this.update({ tasks: upsert(this.state.tasks, task) });
        const was = !!before?.waitingAt;
        const now = !!task.waitingAt;
        if (was !== now) this.report(now ? "waiting" : "waiting-cancel");
      },
    );
  }

  archiveTask(id: string): Promise<MutationResult> {
    if (this.isBusy(id) || this.state.deletingTaskId !== null) return refused();
    return this.run(
      id,
      SAVE_FALLBACK,
      {},
      () => this.service.archiveTask(id),
      (task) => {
        this.archiveVersion += 1;
        this.update({
          tasks: without(this.state.tasks, id),
          archivedTasks: upsert(this.state.archivedTasks, task),
        });
        this.report("hold");
      },
    );
  }

  restoreTask(id: string): Promise<MutationResult> {
    if (this.isBusy(id) || this.state.deletingTaskId !== null) return refused();
    return this.run(
      id,
      SAVE_FALLBACK,
      {},
      () => this.service.restoreTask(id),
      (task) => {
        this.archiveVersion += 1;
        this.update({
          archivedTasks: without(this.state.archivedTasks, id),
          tasks: upsert(this.state.tasks, task),
        });
        this.report("restore");
      },
    );
  }

  deleteTask(id: string): Promise<MutationResult> {
    if (this.state.deletingTaskId !== null || this.isBusy(id)) return refused();
    const wasArchived = this.state.archivedTasks.some((task) => task.id === id);
    return this.run(
      id,
      SAVE_FALLBACK,
      { deletingTaskId: id },
      () => this.service.deleteTask(id),
      () => {
        if (wasArchived) this.archiveVersion += 1;
        this.update({
          tasks: without(this.state.tasks, id),
          archivedTasks: without(this.state.archivedTasks, id),
        });
      },
    );
  }

  appendTaskAttachments(id: string, paths: string[]): Promise<MutationResult> {
    if (this.state.saving || this.state.recognizing || this.isBusy(id)) return refused();
    const append = this.service.appendTaskAttachments;
    if (!append) return Promise.resolve({ ok: false, message: "当前客户端暂不支持卡片添加附件" });
    const wasArchived = this.state.archivedTasks.some((task) => task.id === id);
    return this.run(
      id,
      ATTACH_FALLBACK,
      {},
      () => append(id, paths),
      (task) => {
        this.placeByArchive(task, wasArchived);
      },
    );
  }

  recognizeAttachment(id: string): Promise<RecognizeResult | null> {
    return this.recognize(() => this.service.recognizeAttachment(id));
  }

  recognizeClipboard(): Promise<RecognizeResult | null> {
    return this.recognize(() => this.service.recognizeClipboard());
  }

  async saveClipboardAttachment(): Promise<ClipboardSaveResult> {
    if (this.state.addingAttachment) return { ok: false, message: BUSY_MESSAGE };
    this.update({ addingAttachment: true });
    try {
      const saved = await this.service.saveClipboardAttachment();
      const paths = Array.isArray(saved?.ids) ? saved.ids : [];
      return { ok: true, paths, notice: typeof saved?.notice === "string" ? saved.notice : null };
    } catch (error) {
      return { ok: false, message: userMessageOr(error, ATTACH_FALLBACK) };
    } finally {
      this.update({ addingAttachment: false });
    }
  }

  getAttachmentDataUrl(path: string): Promise<string> {
    return this.service.getAttachmentDataUrl(path);
  }

  importAttachmentFile(name: string, data: string): Promise<string> {
    return this.service.importAttachmentFile(name, data);
  }

  getAttachmentMeta() {
    return this.service.getAttachmentMeta();
  }

  // ---- internals ----

  private isBusy(id: string): boolean {
    return this.state.busyTaskIds.includes(id);
  }

  private async recognize(call: () => Promise<RecognitionResult>): Promise<RecognizeResult | null> {
    if (this.state.recognizing || this.state.saving) return null;
    this.update({ recognizing: true });
    try {
      const result = await call();
      if (result && (result.kind === "ai" || result.kind === "local")) return result;
      const message =
        result && typeof (result as { message?: unknown }).message === "string" ? result.message : "";
      return { kind: "empty", message };
    } catch (error) {
      return { kind: "error", message: userMessageOr(error, RECOGNIZE_FALLBACK) };
    } finally {
      this.update({ recognizing: false });
    }
  }

  // Whether the state just published is a command's answer taken in.
  isAnswering(): boolean {
    return this.answering > 0;
  }

  private run<T>(
    id: string | null,
    fallback: string,
    marks: Partial<Pick<TaskDataState, "saving" | "deletingTaskId">>,
    call: () => Promise<T>,
    apply: (result: T) => void,
  ): Promise<MutationResult> {
    const running = this.runOnce(id, fallback, marks, call, apply);
    this.running.add(running);
    const done = () => {
      this.running.delete(running);
    };
    running.then(done, done);
    return running;
  }

  private async runOnce<T>(
    id: string | null,
    fallback: string,
    marks: Partial<Pick<TaskDataState, "saving" | "deletingTaskId">>,
    call: () => Promise<T>,
    apply: (result: T) => void,
  ): Promise<MutationResult> {
    const clear = () => {
      const cleared: Partial<TaskDataState> = {};
      if (id !== null) cleared.busyTaskIds = this.state.busyTaskIds.filter((busy) => busy !== id);
      if (marks.saving) cleared.saving = false;
      if (marks.deletingTaskId !== undefined) cleared.deletingTaskId = null;
      return cleared;
    };
    this.update({ ...marks, ...(id !== null ? { busyTaskIds: [...this.state.busyTaskIds, id] } : {}) });
    let result: T;
    try {
      result = await call();
    } catch (error) {
      this.answering += 1;
      try {
        this.update(clear());
      } finally {
        this.answering -= 1;
      }
      return { ok: false, message: userMessageOr(error, fallback) };
    }
    const changedId = id ?? (result as { id?: unknown } | null)?.id;
    if (typeof changedId === "string") for (const set of this.changedDuringLoads) set.add(changedId);
    this.answering += 1;
    try {
      this.update(clear());
      apply(result);
    } finally {
      this.answering -= 1;
    }
    const task =
      result && typeof result === "object" && "id" in (result as object)
        ? (result as unknown as TodoTask)
        : undefined;
    if (typeof task?.id === "string") this.noteAnswerTaken(task.id);
    return task ? { ok: true, task } : { ok: true };
  }

  private placeByArchive(task: TodoTask, wasArchived: boolean): void {
    if (task.archivedAt) {
      this.update({
        archivedTasks: upsert(this.state.archivedTasks, task),
        tasks: without(this.state.tasks, task.id),
      });
    } else {
      this.update({
        tasks: upsert(this.state.tasks, task),
        archivedTasks: without(this.state.archivedTasks, task.id),
      });
    }
    if (wasArchived || task.archivedAt) this.archiveVersion += 1;
  }

  // Reports what the user did. When a repeating task crosses the completed line, the back end
  // makes or withdraws its next occurrence: the change's rows name it (followChange).
  private afterStatusChange(
    before: TodoTask | undefined,
    after: TodoTask,
    kind: "status" | "workflow" | "completion",
  ): void {
    const from = before?.status;
    const to = after.status;
    const changed = from !== undefined && from !== to;
    if (kind === "completion") {
      if (from !== "completed" && to === "completed") this.report(this.completionWord(before));
      return;
    }
    if (!changed) return;
    if (kind === "status") {
      if (from === "completed") this.report("reopen");
      else if (to === "in_progress") this.report("start");
      else if (to === "completed") this.report(this.completionWord(before));
      else this.report("reopen");
      return;
    }
    if (to === "completed") this.report(this.completionWord(before));
    else if (from === "completed") this.report("reopen");
    else if (to === "in_progress") this.report("start");
    else this.report("reopen");
  }

  private completionWord(before: TodoTask | undefined): TaskAction {
    const now = this.clock();
    const wasToday = !!before && !before.archivedAt && inToday(before, now);
    if (!wasToday) return "complete";
    const end = nextDayStart(nowMs(now));
    const remaining = this.state.tasks.some((task) => !task.archivedAt && taskInTodayBefore(task, end));
    return remaining ? "complete" : "today-complete";
  }

  private report(action: TaskAction): void {
    try {
      this.onAction(action);
    } catch {
      // The floating window's answer to an action is a nicety; a failure to send it changes nothing.
    }
  }

  // Every task and archived task in the list's order: the pool kept for the lists before, when
  // it follows these by a few records, else sorted anew (at once, or finishing a sort in slices
  // begun for these lists). The sort is stable and its order total, so the hits of a search, taken
  // from it in order, stand as a sort of the hits alone would put them.
  private sortedPool(state: Pick<TaskDataState, "tasks" | "archivedTasks" | "sortOrder">): SortedPool {
    const kept = this.followedPool(state);
    if (kept) return kept;
    const sort = this.poolSort?.holds(state.tasks, state.archivedTasks, state.sortOrder)
      ? this.poolSort
      : new PoolSort(state.tasks, state.archivedTasks, state.sortOrder);
    sort.step(() => false);
    this.poolSort = null;
    this.pool = sort.pool!;
    return this.pool;
  }

  // The kept pool moved on to these lists, or null (and none kept) when it cannot follow them.
  private followedPool(
    state: Pick<TaskDataState, "tasks" | "archivedTasks" | "sortOrder">,
  ): SortedPool | null {
    const kept = this.pool;
    if (kept && kept.follow(state.tasks, state.archivedTasks, state.sortOrder)) return kept;
    this.pool = null;
    return null;
  }

  // Sorts the lists for the pages and the search a part at a time while `stop` says nothing; true
  // once they are sorted.
  preparePool(stop: () => boolean): boolean {
    const s = this.state;
    if (this.followedPool(s)) return true;
    if (!this.poolSort?.holds(s.tasks, s.archivedTasks, s.sortOrder))
      this.poolSort = new PoolSort(s.tasks, s.archivedTasks, s.sortOrder);
    if (!this.poolSort.step(stop)) return false;
    this.pool = this.poolSort.pool;
    this.poolSort = null;
    return true;
  }

  // The page counts of the current search's hits as of `day` (a local midnight), counted as the
  // page counts them from the facts kept beside the sorted list; null for any other list.
  searchCounts(hits: readonly TodoTask[], day: number): PageCounts | null {
    const trail = this.trail;
    const step = trail?.steps.find((each) => each.hits === hits);
    if (!trail || !step) return null;
    if (step.counts?.day === day) return step.counts.counts;
    const pool = this.pool;
    if (!pool?.holds(trail.tasks, trail.archivedTasks, trail.order)) return null;
    const facts = pool.factsFor(day);
    const counts: PageCounts = {
      today: 0,
      waiting: 0,
      pending: 0,
      "in-progress": 0,
      completed: 0,
      stopped: 0,
    };
    for (const position of step.positions) {
      const fact = facts[position];
      if (fact & FACT_ARCHIVED) {
        counts.stopped += 1;
        continue;
      }
      if (fact & FACT_TODAY) counts.today += 1;
      if (fact & FACT_PENDING) counts.pending += 1;
      else if (fact & FACT_IN_PROGRESS) counts["in-progress"] += 1;
      else if (fact & FACT_COMPLETED) counts.completed += 1;
      if (fact & FACT_WAITING) counts.waiting += 1;
    }
    step.counts = { day, counts };
    return counts;
  }

  // What `make` makes of each hit of the current search, made once for each task of the sorted
  // list (`make` must depend on the task alone); null for any other list.
  searchHitsOf<T>(hits: readonly TodoTask[], make: (task: TodoTask) => T): T[] | null {
    const trail = this.trail;
    const step = trail?.steps.find((each) => each.hits === hits);
    const pool = this.pool;
    if (!trail || !step || !pool?.holds(trail.tasks, trail.archivedTasks, trail.order)) return null;
    let made = pool.made.get(make) as (T | undefined)[] | undefined;
    if (made === undefined) {
      made = new Array<T | undefined>(pool.list.length);
      pool.made.set(make, made);
    }
    const { positions } = step;
    const out = new Array<T>(positions.length);
    for (let i = 0; i < positions.length; i += 1) {
      const position = positions[i];
      let one = made[position];
      if (one === undefined) {
        one = make(pool.list[position]);
        made[position] = one;
      }
      out[i] = one;
    }
    return out;
  }

  // A key that extends a text typed before (as the matcher reads both) narrows from that text's
  // hits: a longer text finds only what the shorter one found, unless it reads as a phrase filter,
  // which widens it. A backspace back to a text typed before takes its hits as they were. The
  // hits stand for the lists, order and day they were found for; another of any searches anew.
  // Both the hits and the list sorted once are in the order the list shows, so the hits need no
  // sort of their own.
  private searchHits(next: TaskDataState, now: number): TodoTask[] {
    const day = localMidnight(now);
    let trail = this.trail;
    if (
      !trail ||
      trail.tasks !== next.tasks ||
      trail.archivedTasks !== next.archivedTasks ||
      trail.order !== next.sortOrder ||
      trail.day !== day
    ) {
      trail = { tasks: next.tasks, archivedTasks: next.archivedTasks, order: next.sortOrder, day, steps: [] };
      this.trail = trail;
    }
    const text = next.search;
    const typed = trail.steps.find((step) => step.search === text);
    // Only the texts on the way to this one stay.
    trail.steps = trail.steps.filter((step) => text.startsWith(step.search)).slice(-MAX_TRAIL);
    if (typed) return typed.hits;
    let from: Int32Array | null = null;
    for (const step of trail.steps) if (narrowsFrom(step.search, text, now)) from = step.positions;
    // The hits are found by their places in the sorted list, whose prepared texts lie beside it.
    const index = this.sortedPool(next).index();
    const positions = searchPositions(index, text, now, from);
    const list = index.tasks as TodoTask[];
    const hits = Array.from(positions, (position) => list[position]);
    trail.steps.push({ search: text, hits, positions });
    return hits;
  }

  // How many of `tasks` (the active list) each category key holds, followed as a few change.
  categoryCounts(tasks: readonly TodoTask[]): ReadonlyMap<string, number> {
    return this.categoryTally.of(tasks, undefined);
  }

  // Every task and archived task of `state` in the list's order.
  inListOrder(state: Pick<TaskDataState, "tasks" | "archivedTasks" | "sortOrder">): readonly TodoTask[] {
    return this.sortedPool(state).list;
  }

  // Lays today's page facts beside the sorted list, ahead of the next change.
  preparePageFacts(): void {
    this.sortedPool(this.state).factsFor(localMidnight(nowMs(this.clock())));
  }

  // Lays the prepared search texts and today's page facts beside the sorted list ahead of the first
  // key (the texts are prepared already: prepareSearchTexts).
  prepareSearch(): void {
    const pool = this.sortedPool(this.state);
    pool.index();
    pool.factsFor(localMidnight(nowMs(this.clock())));
  }

  // The pages, counts, search phrases and order depend on the day, never on the time of day: the
  // minute's recompute derives them again only once a new day has begun, and leaves the lists
  // (and whoever draws them) alone otherwise.
  recompute(): void {
    if (localMidnight(nowMs(this.clock())) === this.derivedDay) return;
    this.update({}, true);
  }

  // `derived` runs once the new state is derived, before anyone hears of it.
  private update(patch: Partial<TaskDataState>, force = false, derived?: () => void): void {
    const next = { ...this.state, ...patch };
    const prev = this.state;
    const same =
      !force &&
      next.tasks === prev.tasks &&
      next.archivedTasks === prev.archivedTasks &&
      next.search === prev.search &&
      next.status === prev.status &&
      next.sortOrder === prev.sortOrder &&
      // The stand-ins taking in their records leave the lists as they are, but for a search,
      // which waited for the texts.
      (next.partial === prev.partial || next.search.trim() === "");
    // Busy marks change on every command; the derived lists only when what they are made of does.
    if (!same || this.derivedOnce === false) {
      const now = nowMs(this.clock());
      const searching = next.search.trim() !== "";
      if (searching && next.partial) {
        // Stand-ins have no texts to match: the hits wait for the rest.
        this.trail = null;
        next.visibleTasks = [];
      } else if (searching) {
        next.visibleTasks = this.searchHits(next, now);
      } else {
        this.trail = null;
        // Read from the sorted lists where they are kept: no sort at each change.
        const pool = this.followedPool(next);
        next.visibleTasks = pool
          ? pool.page(PAGE_FACT[next.status], localMidnight(now))
          : sortTasks(pageFilter(next.tasks, next.status, now), next.sortOrder);
      }
      // The counts follow the tasks and the day, not the search: a key leaves them as they are.
      const day = localMidnight(now);
      if (next.tasks !== prev.tasks || day !== this.derivedDay || this.derivedOnce === false) {
        next.counts = this.tally.of(next.tasks, nextDayStart(now));
      }
      this.derivedDay = day;
      this.derivedOnce = true;
    }
    this.state = next;
    derived?.();
    for (const listener of [...this.listeners]) listener();
  }
}

interface SearchTrail {
  tasks: TodoTask[];
  archivedTasks: TodoTask[];
  order: SortOrder;
  day: number;
  // Each one's text starts the next one's.
  steps: {
    search: string;
    hits: TodoTask[];
    positions: Int32Array;
    counts?: { day: number; counts: PageCounts };
  }[];
}

const PAGE_FACT: Record<StorePage, number> = {
  today: FACT_TODAY,
  pending: FACT_PENDING,
  in_progress: FACT_IN_PROGRESS,
  completed: FACT_COMPLETED,
};
const MAX_TRAIL = 64;

// After the next paint: a timer behind the next frame, or a short one where frames do not come (a
// hidden window draws none).
const PAINT_WAIT_MS = 50;
function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, PAINT_WAIT_MS);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}

// The reads of the stand-ins' records, a part at a time with a few parts on their way (the host's
// transport then works on one while the back end reads another): the page's own list first, then
// the rest of the list, each stand-in once.
class RestReads {
  private readonly order: TodoTask[];
  private readonly asked: (Promise<unknown> | undefined)[] = [];
  readonly parts: number;

  constructor(
    private readonly getTasks: (ids: string[]) => Promise<TodoTask[]>,
    shown: readonly TodoTask[],
    tasks: readonly TodoTask[],
  ) {
    const first = shown.filter(isStandIn);
    const firstSet = new Set(first);
    this.order = first.concat(tasks.filter((task) => isStandIn(task) && !firstSet.has(task)));
    this.parts = Math.ceil(this.order.length / REST_CHUNK);
    for (let part = 0; part < REST_AHEAD; part += 1) this.ask(part);
  }

  standing(part: number): TodoTask[] {
    return this.order.slice(part * REST_CHUNK, (part + 1) * REST_CHUNK);
  }

  private ask(part: number): void {
    if (part >= this.parts) return;
    const asked = this.getTasks(this.standing(part).map((task) => task.id));
    // A part asked ahead may fail before it is taken: its failure is told when it is.
    asked.catch(() => undefined);
    this.asked[part] = asked;
  }

  // The answer of one part; another is asked once it is in, so that some are always on their way
  // while the page takes in one.
  async take(part: number): Promise<unknown> {
    const answer = await this.asked[part];
    // Once taken, its records are the stand-ins': the answer is not kept to the end of the reads.
    delete this.asked[part];
    this.ask(part + REST_AHEAD);
    return answer;
  }
}

// The record of each id of a read, asked for in the order the ids were sent: the answer keeps
// that order, leaving out the tasks no longer listed, so it is walked alongside them, and looked
// up by id only once it has left one out.
function inOrderAsked(records: readonly TodoTask[]): (id: string) => TodoTask | undefined {
  let next = 0;
  let byId: Map<string, TodoTask> | null = null;
  return (id) => {
    if (byId === null && next < records.length && records[next].id === id) return records[next++];
    byId ??= new Map(records.map((record) => [record.id, record]));
    return byId.get(id);
  };
}

function refused(): Promise<MutationResult> {
  return Promise.resolve({ ok: false, message: BUSY_MESSAGE });
}

// Keeps an id among the last few: one never asked for again must not make the set grow.
function remember(ids: Set<string>, id: string): void {
  ids.add(id);
  if (ids.size > 64) ids.delete(ids.values().next().value as string);
}
