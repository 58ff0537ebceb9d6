import type { TaskHead, TodoTask } from "../services/records";

// Test fixtures: tasks and local times that mean the same calendar days in every time zone.

const two = (n: number) => String(n).padStart(2, "0");

// The RFC 3339 text of a local wall-clock time, with this machine's offset, as the back end
// writes task times.
export function localStamp(year: number, month: number, day: number, hour = 0, minute = 0): string {
  const d = new Date(year, month - 1, day, hour, minute);
  const offset = -d.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return (
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:00.000` +
    `${sign}${two(Math.floor(abs / 60))}:${two(abs % 60)}`
  );
}

export function localMs(year: number, month: number, day: number, hour = 0, minute = 0): number {
  return new Date(year, month - 1, day, hour, minute).getTime();
}

let counter = 0;

export function makeTask(over: Partial<TodoTask> = {}): TodoTask {
  counter += 1;
  const id = over.id ?? `00000000-0000-4000-8000-${String(counter).padStart(12, "0")}`;
  return {
    repeat: null,
    repeatCompletion: null,
    repeatSourceId: null,
    id,
    steps: [],
    customerName: "",
    category: "",
    title: `任务 ${counter}`,
    note: "",
    status: "pending",
    createdAt: localStamp(2025, 1, 1),
    receivedAt: localStamp(2025, 1, 1),
    startAt: null,
    dueAt: null,
    reminderAt: null,
    reminderRevision: 0,
    reminderNextAt: null,
    urgentAt: null,
    waitingAt: null,
    completedAt: null,
    attachmentPaths: [],
    updatedAt: localStamp(2025, 1, 1),
    archivedAt: null,
    ...over,
  };
}

// A task's head, as the back end's first answer of a long list carries it.
export function headOf(task: TodoTask): TaskHead {
  const {
    id,
    customerName,
    category,
    status,
    createdAt,
    receivedAt,
    startAt,
    dueAt,
    urgentAt,
    waitingAt,
    completedAt,
    updatedAt,
    workflow,
    reminderAt,
  } = task;
  return [
    id,
    customerName,
    category,
    status,
    createdAt,
    receivedAt,
    startAt,
    dueAt,
    urgentAt,
    waitingAt,
    completedAt,
    updatedAt,
    workflow ? { stageId: workflow.stageId } : null,
    reminderAt,
  ];
}

// The answer of the heads (`larkwell_list_task_heads`) or of the tasks by id (`larkwell_get_tasks`)
// over a store whose list is `tasks` (an Error fails them, a promise answers once it settles), or
// undefined for any other command.
export function storeAnswer(command: string, args: unknown, tasks: unknown): unknown {
  const answer = (list: readonly TodoTask[]) => {
    if (command === "larkwell_list_task_heads") return list.map(headOf);
    const ids = ((args as { ids?: string[] } | null)?.ids ?? []).filter(
      (id, at, all) => all.indexOf(id) === at,
    );
    return ids.flatMap((id) => list.filter((task) => task.id === id));
  };
  if (command !== "larkwell_list_task_heads" && command !== "larkwell_get_tasks") return undefined;
  if (tasks instanceof Error) return tasks;
  if (tasks instanceof Promise) return tasks.then((list: readonly TodoTask[]) => answer(list));
  return answer(tasks as readonly TodoTask[]);
}

// Whether a command reads tasks from the store's list: its heads or tasks by id.
export const readsTasks = (command: string) =>
  command === "larkwell_list_task_heads" || command === "larkwell_get_tasks";
