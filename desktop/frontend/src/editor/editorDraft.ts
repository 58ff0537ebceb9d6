// The editor's form state, how it is made from a task, and how a save turns it into the draft
// the back end stores.
import type { RepeatRule, TodoDraft, TodoStep, TodoTask } from "../services/records";
import { parseTime } from "../shared/dates";
import {
  dayParts,
  isDayText,
  localMoment,
  storedClock,
  storedDay,
  storedDayTime,
  storedTime,
  todayPlus,
} from "../pickers/dateText";
import { copyRule, ruleValid } from "../repeat/repeatRules";

export interface EditorDraft {
  repeat: RepeatRule | null;
  customerName: string;
  category: string;
  title: string;
  note: string;
  receivedAt: string;
  startDate: string;
  startTime: string;
  dueDate: string;
  dueTime: string;
  reminderAt: string;
  attachmentPaths: string[];
  steps?: TodoStep[];
  completedStepId?: string | null;
}

export function newDraft(category = "", now: number = Date.now()): EditorDraft {
  return {
    repeat: null,
    customerName: "",
    category,
    title: "",
    note: "",
    receivedAt: todayPlus(0, now),
    startDate: "",
    startTime: "",
    dueDate: "",
    dueTime: "",
    reminderAt: "",
    attachmentPaths: [],
  };
}

const copySteps = (steps: readonly TodoStep[]) => steps.map((step) => ({ ...step }));

export function draftFromTask(task: TodoTask): EditorDraft {
  return {
    repeat: task.repeat ? copyRule(task.repeat) : null,
    customerName: task.customerName ?? "",
    category: (task.category ?? "").trim(),
    title: task.title ?? "",
    note: task.note ?? "",
    receivedAt: storedDay(task.receivedAt),
    startDate: storedDay(task.startAt),
    startTime: task.startAt ? storedClock(task.startAt) : "",
    dueDate: storedDay(task.dueAt),
    dueTime: dueClock(task.dueAt),
    reminderAt: storedDayTime(task.reminderAt),
    attachmentPaths: [...(task.attachmentPaths ?? [])],
    steps: copySteps(task.steps ?? []),
  };
}

// A due time at local midnight is a day alone: it shows no time.
function dueClock(dueAt: string | null): string {
  if (!dueAt) return "";
  const clock = storedClock(dueAt);
  return clock === "00:00" ? "" : clock;
}

export function setField<K extends keyof EditorDraft>(
  draft: EditorDraft,
  field: K,
  value: EditorDraft[K],
): EditorDraft {
  const next = { ...draft, [field]: value };
  if (field === "dueDate" && value === "") next.repeat = null;
  return next;
}

export const REPEAT_SAVE_ERROR = "请检查重复间隔、交付日期和重复截止日期";

// Why a draft cannot be saved, or null.
export function saveProblem(draft: EditorDraft): "title" | "repeat" | null {
  if (draft.title.trim() === "") return "title";
  if (draft.repeat && (!isDayText(draft.dueDate) || !ruleValid(draft.repeat, draft.dueDate))) return "repeat";
  return null;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

// The received time. An edit keeps the stored moment while the day is unchanged, and its time of
// day when only the day changed, so that opening and saving never moves it to midnight.
function receivedTime(
  draft: EditorDraft,
  original: { draft: EditorDraft; task: TodoTask } | null,
  now: number,
): string {
  if (original) {
    if (draft.receivedAt === original.draft.receivedAt && parseTime(original.task.receivedAt) !== null) {
      return original.task.receivedAt;
    }
    const kept = localMoment(draft.receivedAt, storedClock(original.task.receivedAt));
    if (kept !== null) {
      const seconds = new Date(parseTime(original.task.receivedAt) ?? kept);
      const at = new Date(kept);
      at.setSeconds(seconds.getSeconds(), seconds.getMilliseconds());
      return at.toISOString();
    }
  }
  return storedTime(draft.receivedAt) ?? new Date(now).toISOString();
}

function reminderTime(reminderAt: string): string | null {
  const parts = reminderParts(reminderAt);
  return parts ? storedTime(parts.day, parts.time) : null;
}

export interface SaveInput {
  draft: EditorDraft;
  // The task being edited and the draft made from it when editing began; absent for a new task.
  original?: { draft: EditorDraft; task: TodoTask } | null;
  now?: number;
  // The editor's archive sends the edits without the completed step.
  forArchive?: boolean;
}

export function todoDraftOf({
  draft,
  original = null,
  now = Date.now(),
  forArchive = false,
}: SaveInput): TodoDraft {
  const out: TodoDraft = {
    customerName: draft.customerName.trim(),
    category: draft.category,
    title: draft.title.trim(),
    note: draft.note.trim(),
    receivedAt: receivedTime(draft, original, now),
    startAt: isDayText(draft.startDate) ? storedTime(draft.startDate, draft.startTime || "00:00") : null,
    dueAt: isDayText(draft.dueDate) ? storedTime(draft.dueDate, draft.dueTime) : null,
    reminderAt: reminderTime(draft.reminderAt),
    attachmentPaths: [...draft.attachmentPaths],
  };
  if (!original || !same(draft.repeat, original.draft.repeat))
    out.repeat = draft.repeat ? copyRule(draft.repeat) : null;
  if (!original) out.steps = copySteps(draft.steps ?? []);
  else if (!same(draft.steps ?? [], original.draft.steps ?? [])) out.steps = copySteps(draft.steps ?? []);
  if (!forArchive && draft.completedStepId !== undefined) out.completedStepId = draft.completedStepId;
  return out;
}

// Whether the user has put anything into a draft that a recognition must not overwrite.
export function draftHasContent(draft: EditorDraft, baseline: EditorDraft | null): boolean {
  if (baseline && same(draft, baseline)) return false;
  const texts = [
    draft.customerName,
    draft.title,
    draft.note,
    draft.dueDate,
    draft.startDate,
    draft.startTime,
    draft.dueTime,
    draft.reminderAt,
  ];
  return (
    texts.some((text) => text.trim() !== "") ||
    draft.attachmentPaths.some((path) => path.trim() !== "") ||
    (draft.steps ?? []).some((step) => step.text.trim() !== "")
  );
}

// ---- reminder texts ----

const REMINDER = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})/;

export function reminderParts(reminderAt: string): { day: string; time: string } | null {
  const m = REMINDER.exec(reminderAt);
  if (!m || !isDayText(m[1]) || Number(m[2]) > 23 || Number(m[3]) > 59) return null;
  return { day: m[1], time: `${m[2]}:${m[3]}` };
}

export interface ReminderTexts {
  full: string;
  compact: string;
  summary: string;
}

export function reminderTexts(reminderAt: string, now: number = Date.now()): ReminderTexts | null {
  const parts = reminderParts(reminderAt);
  if (!parts) return null;
  const { year, month, day } = dayParts(parts.day)!;
  const full = `${parts.day} ${parts.time}`;
  const today = new Date(now);
  let summary: string;
  if (year !== today.getFullYear()) summary = `${year}年${month}月${day}日 ${parts.time}`;
  else {
    const words = ["今天", "明天", "后天"];
    const offset = [0, 1, 2].find((n) => todayPlus(n, now) === parts.day);
    summary = offset === undefined ? `${month}月${day}日 ${parts.time}` : `${words[offset]}${parts.time}`;
  }
  return { full, compact: parts.time, summary };
}
