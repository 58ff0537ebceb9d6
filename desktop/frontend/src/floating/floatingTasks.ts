import type { Invoke } from "../services/commandClient";
import { askFullCollection } from "../services/platform";
import { createReminderService } from "../services/reminderService";
import { createSettingsService } from "../services/settingsService";
import { createShellService } from "../services/shellService";
import type {
  AppSettings,
  AttachmentMeta,
  TaskHead,
  TodoTask,
  WorkflowDefinition,
} from "../services/records";
import type { TaskService } from "../services/taskService";
import { toUserError, userMessageOr } from "../services/userError";
import type { CardActionId } from "../tasks/cardActions";
import { ANY_CHANGE, type DataChange } from "../tasks/dataChange";
import { inToday } from "../tasks/ordering";
import { workflowInfo } from "../tasks/workflowInfo";
import type { DueReminder, ReminderAction } from "./FloatingPanel";
import type { RowIntent } from "./FloatingTaskRow";
import { isBallHead, listFromHeads, onlyShownInFull, shownTasks, withRecords } from "./ballList";
import { DEFAULT_FLOAT_SETTINGS, floatSettings, snoozeWording, type FloatSettings } from "./panelRules";

// The floating window's own copy of the tasks, reminders and settings, and what the user does
// with them from the panel: one task action at a time, each followed by a fresh read of what it
// changed, and the mascot's word on what it did. Of the tasks the window holds every open one's
// head and the whole records only of those it shows (ballList.ts); a change that names its rows is
// followed by reading those rows. What the window must do beside (its look, the panel, the mascot)
// it is asked to through the effects.

export interface Loaded {
  // The open tasks in panel order, heads but for those shown.
  tasks: readonly TodoTask[];
  reminders: DueReminder[];
  workflow: WorkflowDefinition | null;
  workflowLoaded: boolean;
  names: Record<string, AttachmentMeta>;
}

export interface FloatingTasksState {
  // Null until the first read; the defaults stand in for it.
  settings: FloatSettings | null;
  data: Loaded;
  error: string | null;
  // The reminder that fell due and stands as a card of its own.
  reminderCard: DueReminder | null;
  busy: boolean;
  loadedOnce: boolean;
  // Whether a list has been read: until then the window knows nothing of the tasks, and says
  // nothing of them (no "all done" over a store of tasks not yet read).
  listed: boolean;
  // The time the panel's dates are worked out at: that of the last read or periodic reload, or of
  // the panel's opening, so that they follow the day and the due times between reads.
  clock: number;
}

export interface FloatingTasksEffects {
  // The app's theme setting and the panel palette the settings name.
  applyLook(theme: unknown, settings: FloatSettings): void;
  // The settings switched opening on hover off.
  opensOnHoverEnded(): void;
  errorShown(shown: boolean): void;
  loaded(settings: FloatSettings, tasks: readonly TodoTask[], reminders: DueReminder[]): void;
  // The task whose tip the mascot would show now, if any: its record is read for its title.
  tipTask?(settings: FloatSettings, tasks: readonly TodoTask[]): string | null;
  collapse(): void;
  say(text: string): void;
  taskAction(payload: { action: string }): void;
}

export const WORKFLOW_NOT_READ = "状态流转尚未读取，请打开主面板重试";
const WORKFLOW_ACTIONS: readonly string[] = ["start", "complete", "complete-now", "reopen"];

function readReminders(value: unknown): DueReminder[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (r): r is DueReminder =>
      !!r && typeof r === "object" && typeof (r as DueReminder).instanceId === "string",
  );
}

// Two independent 32-bit hashes of what a JSON text of `value` would hold, and a count of what
// went in, taken while walking it: no text is built (megabytes at 10,000 tasks, at every read).
// A change of the list that leaves all three the same is not a practical case.
function digest(value: unknown): string {
  let a = 0x811c9dc5;
  let b = 0x9e3779b9;
  let count = 0;
  const mix = (c: number) => {
    a = Math.imul(a ^ c, 0x01000193);
    b = Math.imul(b ^ c, 0x85ebca6b) ^ (b >>> 13);
    count++;
  };
  const text = (t: string) => {
    mix(0x22);
    for (let i = 0; i < t.length; i++) mix(t.charCodeAt(i));
    mix(0x22);
  };
  const walk = (v: unknown) => {
    if (typeof v === "string") text(v);
    else if (typeof v === "number") text(Number.isFinite(v) ? String(v) : "null");
    else if (typeof v === "boolean") mix(v ? 0x74 : 0x66);
    else if (Array.isArray(v)) {
      mix(0x5b);
      for (const item of v) walk(item === undefined || typeof item === "function" ? null : item);
      mix(0x5d);
    } else if (v !== null && typeof v === "object") {
      mix(0x7b);
      for (const key of Object.keys(v)) {
        const item = (v as Record<string, unknown>)[key];
        if (item === undefined || typeof item === "function") continue;
        text(key);
        walk(item);
      }
      mix(0x7d);
    } else mix(0x6e);
  };
  walk(value);
  return `${count}:${a >>> 0}:${b >>> 0}`;
}

// What one read covers of two changes asked for: the rows of both, or anything.
function joined(a: DataChange | null, b: DataChange): DataChange {
  if (a === null) return b;
  if (a.kind === "any" || b.kind === "any") return ANY_CHANGE;
  const taskIds = [...new Set([...a.taskIds, ...b.taskIds])];
  return { kind: "rows", taskIds, window: null, answered: null };
}

export class FloatingTasks {
  private state: FloatingTasksState = {
    settings: null,
    data: { tasks: [], reminders: [], workflow: null, workflowLoaded: false, names: {} },
    error: null,
    reminderCard: null,
    busy: false,
    loadedOnce: false,
    listed: false,
    clock: 0,
  };
  private readonly listeners = new Set<() => void>();
  private loadSeq = 0;
  // The read on its way, the one asked to follow it, and what that one is to read.
  private reading: Promise<void> | null = null;
  private again: Promise<void> | null = null;
  private following: DataChange | null = null;
  private loaded = false;
  private dataKey: string | null = null;
  // Whether something may have changed since the last load began: until the window hears the
  // events that announce changes, and after a load that failed.
  private stale = true;
  private heard = false;
  // Until the first read may begin: every load asked meanwhile is that one read.
  private atGate = false;
  private firstDone: () => void = () => undefined;
  // Settles once the first read has ended, whatever came of it.
  readonly firstRead: Promise<void> = new Promise((resolve) => (this.firstDone = resolve));

  // `gate`: what the first read waits for, asked when the first load is.
  constructor(
    private readonly api: TaskService,
    private readonly invoke: Invoke,
    private readonly fx: FloatingTasksEffects,
    private readonly now: () => number = Date.now,
    private gate: (() => Promise<void>) | null = null,
  ) {}

  getSnapshot = (): FloatingTasksState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get settings(): FloatSettings {
    return this.state.settings ?? DEFAULT_FLOAT_SETTINGS;
  }

  private set(change: Partial<FloatingTasksState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of Array.from(this.listeners)) listener();
  }

  // A change made here no longer matches the last answer read.
  private setData(change: (data: Loaded) => Partial<Loaded>): void {
    this.dataKey = null;
    this.set({ data: { ...this.state.data, ...change(this.state.data) } });
  }

  showError = (text: string): void => {
    this.set({ error: text });
    this.fx.errorShown(true);
  };

  clearError = (): void => {
    this.set({ error: null });
    this.fx.errorShown(false);
  };

  showReminder(reminder: DueReminder): void {
    this.set({ reminderCard: reminder });
    // The card shows its task's stage: its record, when the list holds its head.
    void this.fillShown().catch(() => undefined);
  }

  dropReminderCard(): void {
    this.set({ reminderCard: null });
  }

  // The events that announce every change are heard from now on.
  listening = (): void => {
    this.heard = true;
  };

  // The periodic reload: a read when something may have changed since the last one began, else
  // what depends on the time alone is worked out again from the data held (the time has moved on,
  // the data has not).
  refresh = (): Promise<void> => (this.stale ? this.load() : this.rederive());

  // Only the mascot's faces, lines and tips follow the time beside the panel's dates: the plain
  // count's ball takes the time alone, with no pass over the thousands of tasks it may hold.
  private async rederive(): Promise<void> {
    const settings = this.state.settings;
    if (!settings) return;
    if (settings.skin === "quibba") {
      // A tip that the time now brings may be about a task held as its head.
      await this.fillShown().catch(() => undefined);
      this.fx.loaded(settings, this.state.data.tasks, this.state.data.reminders);
    }
    this.timeMoved();
  }

  // The panel's dates are worked out again at the time now.
  timeMoved = (): void => {
    this.set({ clock: this.now() });
  };

  // Reads what the shown tasks need beyond the list held now (a reminder card come, a tip due),
  // unless a read changed the list meanwhile.
  private async fillShown(): Promise<void> {
    const { settings, listed } = this.state;
    const held = this.state.data.tasks;
    if (!settings || !listed) return;
    const filled = await this.filled(held, this.state.data.reminders, settings);
    if (filled !== held && this.state.data.tasks === held) this.setData(() => ({ tasks: filled }));
  }

  // `list` with the records of the tasks it would show that it holds as heads, and every other
  // record given back as its head. A record read may move its task, which may show another.
  private async filled(
    list: readonly TodoTask[],
    reminders: readonly DueReminder[],
    settings: FloatSettings,
  ): Promise<readonly TodoTask[]> {
    for (let round = 0; ; round++) {
      const shown = shownTasks(list, {
        taskLimit: settings.taskLimit,
        reminders,
        reminderCard: this.state.reminderCard,
        tipTaskId: this.fx.tipTask?.(settings, list) ?? null,
      });
      const wanted = shown.filter(isBallHead).map((t) => t.id);
      // A list that keeps moving under its reads is drawn as it is: the panel draws no head.
      if (wanted.length === 0 || round === 3) return onlyShownInFull(list, shown);
      list = withRecords(list, wanted, await this.api.getTasks(wanted));
    }
  }

  // The tasks of `ids` read again, with the next occurrence that a repeating one's completion made,
  // into the list held; answers the list with what it would show in full.
  private async reread(ids: readonly string[]): Promise<readonly TodoTask[]> {
    const records = await this.api.getTasks([...ids]);
    const asked = [...ids];
    const next = records
      .map((r) => r.repeatCompletion?.childId)
      .filter((id): id is string => typeof id === "string" && !asked.includes(id));
    if (next.length > 0) {
      records.push(...(await this.api.getTasks(next)));
      asked.push(...next);
    }
    const list = withRecords(this.state.data.tasks, asked, records);
    return this.filled(list, this.state.data.reminders, this.settings);
  }

  // One read at a time: a load asked while one is on its way reads once more after it, for every
  // caller meanwhile (what made them ask may have changed after that read began). At the start of
  // the program three events asked for the list within a few milliseconds of the first read, and
  // at 100,000 tasks each read held the store for most of a second and handed the page 62 MB.
  // `change`: what the read is for, the rows it names or anything (the whole list is read then).
  load = (change: DataChange = ANY_CHANGE): Promise<void> => {
    if (this.reading && this.atGate) return this.reading;
    if (!this.reading) {
      // A read held at the gate counts as begun when it was asked for.
      const heard = this.heard;
      const reading = (
        this.gate ? this.passGate().then(() => this.readAll(heard, change)) : this.readAll(heard, change)
      ).finally(() => {
        this.reading = null;
        this.firstDone();
      });
      this.reading = reading;
      return reading;
    }
    this.following = joined(this.following, change);
    this.again ??= this.reading.then(() => {
      const next = this.following ?? ANY_CHANGE;
      this.again = null;
      this.following = null;
      return this.load(next);
    });
    return this.again;
  };

  private async passGate(): Promise<void> {
    const wait = this.gate;
    this.gate = null;
    if (!wait) return;
    this.atGate = true;
    try {
      await wait();
    } catch {
      // Whatever it waited for, the ball reads now.
    } finally {
      this.atGate = false;
    }
  }

  // Only the newest read counts; the settings and the look apply as soon as they are known. The rows
  // a change names are read alone once a list is held and no change may have gone unheard.
  private readAll = async (heard: boolean, change: DataChange): Promise<void> => {
    const seq = ++this.loadSeq;
    const rows = change.kind === "rows" && this.state.listed && !this.stale ? change.taskIds : null;
    if (heard) this.stale = false;
    try {
      const [info, snapshot, reminders] = await Promise.all([
        createShellService(this.invoke).appInfo(),
        createSettingsService(this.invoke).load() as Promise<{ settings?: Partial<AppSettings> }>,
        createReminderService(this.invoke).list(),
      ]);
      if (seq !== this.loadSeq) return;
      const next = floatSettings((snapshot?.settings ?? null) as Record<string, unknown> | null);
      this.fx.applyLook(info?.theme, next);
      const before = this.settings;
      if (this.loaded && before.opensOnHover && !next.opensOnHover) this.fx.opensOnHoverEnded();
      this.loaded = true;
      this.set({ settings: next });
      // A ball switched off shows nothing: it reads its list once it is switched on (the switch
      // refreshes it), tens of megabytes fewer for the pages' one thread at start.
      if (!next.enabled) {
        this.stale = true;
        this.set({ loadedOnce: true });
        return;
      }
      const held = this.state.data;
      let list: readonly TodoTask[] | null = null;
      let key: string | null = null;
      let answer: unknown[] = [];
      if (rows === null) {
        const heads = await this.api.listTaskHeads();
        answer = Array.isArray(heads) ? heads : [];
      } else if (rows.length > 0) {
        const records = await this.api.getTasks([...rows]);
        list = withRecords(held.tasks, rows, Array.isArray(records) ? records : []);
      }
      if (seq !== this.loadSeq) return;
      let workflow: WorkflowDefinition | null = held.workflow;
      let workflowLoaded = true;
      let failure: string | null = null;
      try {
        workflow = await this.api.getWorkflow();
      } catch {
        workflowLoaded = false;
        failure = "状态流转读取失败，请打开主面板重试";
      }
      if (seq !== this.loadSeq) return;
      // An unchanged answer keeps the data the panel already drew: at thousands of tasks the
      // reorder and the rebuild cost far more than this comparison. Only a digest is kept.
      let due = held.reminders;
      if (rows === null) {
        key = digest([answer, reminders, workflow, workflowLoaded]);
        if (key !== this.dataKey) {
          list = listFromHeads(answer as TaskHead[], held.tasks);
          due = readReminders(reminders);
          // The heads answered are garbage now: megabytes at thousands of tasks.
          askFullCollection("list");
        } else list = held.tasks;
      } else {
        list ??= held.tasks;
        due = readReminders(reminders);
      }
      const shown = await this.filled(list, due, next);
      if (seq !== this.loadSeq) return;
      let names = held.names;
      if (
        shown.some((t) => !isBallHead(t) && Array.isArray(t.attachmentPaths) && t.attachmentPaths.length > 0)
      ) {
        try {
          names = await this.api.getAttachmentMeta();
        } catch {
          failure = failure ?? "附件名称未能读取，仍可按附件编号打开。";
        }
      }
      if (seq !== this.loadSeq) return;
      const same =
        key !== null &&
        key === this.dataKey &&
        shown === held.tasks &&
        digest(names) === digest(held.names) &&
        due === held.reminders;
      if (!same) {
        this.dataKey = key;
        this.set({ data: { tasks: shown, reminders: due, workflow, workflowLoaded, names } });
      }
      if (failure) this.showError(failure);
      else this.clearError();
      this.fx.loaded(next, this.state.data.tasks, this.state.data.reminders);
      this.set({ loadedOnce: true, listed: true, clock: this.now() });
    } catch {
      this.stale = true;
      if (seq !== this.loadSeq) return;
      // A change whose rows could not be read may have been missed: everything is read again.
      if (rows !== null) void this.load();
      else this.showError("待办没读出来。打开主窗口查一下。");
    }
  };

  async openMain(taskId: string | null, intent: RowIntent | null): Promise<void> {
    this.clearError();
    try {
      await createShellService(this.invoke).openMain({
        taskId,
        settings: false,
        intent: taskId === null ? null : intent,
      });
      this.fx.collapse();
    } catch {
      this.showError("未能打开待办，请从托盘重试。");
    }
  }

  openAttachment(path: string): void {
    createShellService(this.invoke)
      .openAttachment(path)
      .catch((e) => this.showError(userMessageOr(toUserError(e), "附件未能打开，请重试。")));
  }

  // A status change waits for the stages; the task is read afresh before it changes.
  async taskAction(task: TodoTask, action: CardActionId): Promise<void> {
    if (!this.state.data.workflowLoaded && WORKFLOW_ACTIONS.includes(action)) {
      this.showError(WORKFLOW_NOT_READ);
      return;
    }
    if (this.state.busy) return;
    if (action === "steps") {
      void this.openMain(task.id, "steps");
      return;
    }
    this.set({ busy: true });
    this.clearError();
    try {
      const current = (await this.api.getTasks([task.id])).find((t) => t.id === task.id);
      if (!current) throw new Error("任务已不存在，请关闭后重试");
      const saved = await this.change(current, action);
      let fresh: readonly TodoTask[] | null = null;
      try {
        fresh = await this.reread([task.id]);
        const list = fresh;
        this.setData(() => ({ tasks: list }));
      } catch {
        this.setData((d) => ({ tasks: withRecords(d.tasks, [task.id], saved ? [saved] : []) }));
        this.showError("操作已保存，列表刷新未完成，请重新展开查看。");
      }
      if (this.settings.skin === "quibba" && saved) this.reactTo(action, saved, current, fresh);
    } catch (e) {
      this.showError(userMessageOr(e, "操作未完成，请重试。"));
    } finally {
      this.set({ busy: false });
    }
  }

  private async change(current: TodoTask, action: CardActionId): Promise<TodoTask | null> {
    const api = this.api;
    switch (action) {
      case "start":
      case "complete":
        return api.advanceTask(current.id, current.updatedAt);
      case "reopen":
        return api.undoTask(current.id, current.updatedAt);
      case "complete-now":
        return api.setTaskStatus(current.id, "completed", current.updatedAt);
      case "urgent":
        return api.setTaskUrgent(current.id, !current.urgentAt);
      case "waiting":
        return api.setTaskWaiting(current.id, !current.waitingAt);
      case "stop":
        return api.archiveTask(current.id);
      case "restore":
        return api.restoreTask(current.id);
      case "delete":
        await api.deleteTask(current.id);
        return null;
      default:
        throw new Error("该操作需要打开任务详情");
    }
  }

  // The mascot's answer to a finished action: the last task of today done, a task done, or the
  // stage a task moved to.
  private reactTo(
    action: string,
    saved: TodoTask,
    before: TodoTask,
    fresh: readonly TodoTask[] | null,
  ): void {
    const now = this.now();
    if (
      (action === "complete" || action === "complete-now" || action === "reminder-complete") &&
      saved.status === "completed"
    ) {
      const lastToday = fresh !== null && inToday(before, now) && !fresh.some((t) => inToday(t, now));
      this.fx.taskAction({ action: lastToday ? "today-complete" : "complete" });
    } else if ((action === "start" || action === "complete") && saved.status !== "completed") {
      this.fx.say(`已到${this.stageOf(saved)}`);
    }
  }

  private stageOf(task: TodoTask): string {
    return workflowInfo(task, this.state.data.workflow ?? undefined).label;
  }

  async reminderAction(r: DueReminder, action: ReminderAction): Promise<void> {
    if (!this.state.data.workflowLoaded && (action === "start" || action === "complete")) {
      this.showError(WORKFLOW_NOT_READ);
      return;
    }
    try {
      const before = action === "complete" ? await this.api.getTasks([r.taskId]) : null;
      await createReminderService(this.invoke).handle(r.instanceId, action);
      this.setData((d) => ({ reminders: d.reminders.filter((x) => x.instanceId !== r.instanceId) }));
      if (this.state.reminderCard?.instanceId === r.instanceId) this.set({ reminderCard: null });
      if (action === "complete" || action === "start") {
        let fresh: readonly TodoTask[];
        try {
          fresh = await this.reread([r.taskId]);
        } catch {
          this.showError("提醒已处理，任务列表暂未刷新，请重新打开菜单查看");
          this.fx.collapse();
          return;
        }
        this.setData(() => ({ tasks: fresh }));
        const old = before?.find((t) => t.id === r.taskId);
        const nowTask = fresh.find((t) => t.id === r.taskId);
        if (!nowTask && old && this.settings.skin === "quibba")
          this.reactTo("reminder-complete", { ...old, status: "completed" }, old, fresh);
        else if (nowTask) this.fx.say(`已到${this.stageOf(nowTask)}`);
      }
      if (action === "snooze") this.fx.say(snoozeWording(this.settings.snoozeMinutes));
      if (action === "ignore") this.fx.say("先放放");
      if (action !== "open") this.fx.collapse();
    } catch {
      this.showError("提醒没处理成功。回主窗口再试。");
    }
  }
}
