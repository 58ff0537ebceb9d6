import type { DateDraft } from "../date-dialog/dateDialogController";
import { monthDayOf, todayPlus } from "../pickers/dateText";
import { ruleSummary } from "../repeat/repeatRules";
import type { QuickDueSetting } from "../tasks/quickDue";
import type { EditorDraft } from "./editorDraft";

// The task editor's own state and decisions: which day it records (start or due), which of its
// dialogs and lists is open, files dragged over it, and how much of the reminder and of the quick
// day chips fits. The component measures and draws; the draft and the callbacks come in at every
// render.

export type DateMode = "start" | "due";
export type ReminderDetail = "full" | "compact" | "icon";

export interface TaskEditorState {
  mode: DateMode;
  dateOpen: boolean;
  reminderOpen: boolean;
  categoryOpen: boolean;
  sourceOpen: boolean;
  dragDepth: number;
  // The quick chips that do not fit into their row, by index.
  hiddenChips: number[];
  detail: ReminderDetail;
}

export interface TaskEditorCallbacks {
  onChange: <K extends keyof EditorDraft>(field: K, value: EditorDraft[K]) => void;
  onNotice: (text: string) => void;
  onAddAttachments: (files: File[]) => void;
}

export class TaskEditorController {
  private state: TaskEditorState;
  private readonly listeners = new Set<() => void>();
  private callbacks: TaskEditorCallbacks;

  // A task with a start day and no due day opens on its start day.
  constructor(draft: Pick<EditorDraft, "startDate" | "dueDate">, callbacks: TaskEditorCallbacks) {
    this.callbacks = callbacks;
    this.state = {
      mode: draft.startDate && !draft.dueDate ? "start" : "due",
      dateOpen: false,
      reminderOpen: false,
      categoryOpen: false,
      sourceOpen: false,
      dragDepth: 0,
      hiddenChips: [],
      detail: "full",
    };
  }

  getSnapshot = (): TaskEditorState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  update(callbacks: TaskEditorCallbacks): void {
    this.callbacks = callbacks;
  }

  switchMode = (): void => {
    const next = this.state.mode === "start" ? "due" : "start";
    this.set({ mode: next });
    this.callbacks.onNotice(next === "start" ? "现在记录的是开始时间" : "现在记录的是交付时间");
  };

  setDateOpen = (dateOpen: boolean): void => this.set({ dateOpen });
  setReminderOpen = (reminderOpen: boolean): void => this.set({ reminderOpen });
  setCategoryOpen = (categoryOpen: boolean): void => this.set({ categoryOpen });
  toggleCategory = (): void => this.set({ categoryOpen: !this.state.categoryOpen });
  setSourceOpen = (sourceOpen: boolean): void => this.set({ sourceOpen });

  setDetail = (detail: ReminderDetail): void => {
    if (detail !== this.state.detail) this.set({ detail });
  };

  setHiddenChips = (hidden: number[]): void => {
    if (hidden.join(",") !== this.state.hiddenChips.join(",")) this.set({ hiddenChips: hidden });
  };

  // Files dragged over the editor: entering and leaving its children count, so that the drop
  // look stays while the pointer moves inside.
  dragEnter = (): void => this.set({ dragDepth: this.state.dragDepth + 1 });
  dragLeave = (): void => this.set({ dragDepth: Math.max(0, this.state.dragDepth - 1) });
  drop = (files: File[]): void => {
    this.set({ dragDepth: 0 });
    if (files.length > 0) this.callbacks.onAddAttachments(files);
  };

  // The day the editor records, as the date dialog or a quick chip gives it: a start day with its
  // time; a due day with its time and repeat rule; no day, none of them.
  setDay = (next: DateDraft): void => {
    const { onChange } = this.callbacks;
    if (this.state.mode === "start") {
      onChange("startDate", next.date);
      onChange("startTime", next.date ? next.time : "");
    } else {
      onChange("dueDate", next.date);
      onChange("dueTime", next.date ? next.time : "");
      onChange("repeat", next.date ? next.repeat : null);
    }
  };

  clearDay = (): void => this.setDay({ date: "", time: "", repeat: null });

  setReminder = (next: DateDraft): void =>
    this.callbacks.onChange("reminderAt", next.date && next.time ? `${next.date}T${next.time}` : "");

  private set(patch: Partial<TaskEditorState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }
}

// Whether saving would do anything: an edit that changed the task, a new task with a title.
export function editorReady(editing: boolean, draft: EditorDraft, original: EditorDraft | null): boolean {
  return editing ? JSON.stringify(draft) !== JSON.stringify(original) : draft.title.trim() !== "";
}

// The day row: the recorded day's words, the chip's text, and the quick days offered in the date
// dialog (all of them once a day is set, else those that did not fit into the row).
export function dayRowView(
  draft: EditorDraft,
  state: Pick<TaskEditorState, "mode" | "hiddenChips">,
  quick: readonly QuickDueSetting[],
) {
  const { mode, hiddenChips } = state;
  const modeWord = mode === "start" ? "开始" : "交付";
  const other = mode === "start" ? "交付" : "开始";
  const day = mode === "start" ? draft.startDate : draft.dueDate;
  const time = mode === "start" ? draft.startTime : draft.dueTime;
  const summary = mode === "due" && draft.repeat ? ruleSummary(draft.repeat) : "";
  const chipText = day ? `${monthDayOf(day)}${time ? ` ${time}` : ""}${summary ? ` · ${summary}` : ""}` : "";
  const chips = quick.map((chip) => ({ label: chip.label, value: todayPlus(chip.days) }));
  const overflow = day ? chips : hiddenChips.map((i) => chips[i]).filter(Boolean);
  return { modeWord, other, day, time, summary, chipText, chips, overflow };
}
