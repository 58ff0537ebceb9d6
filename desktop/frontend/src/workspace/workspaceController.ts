import type { MessageRecord } from "../controls/messageText";
import type { useEditorHost } from "../editor/useEditorHost";
import { EVENTS } from "../services/events";
import type { AttachmentMeta, TodoTask, WorkflowDefinition } from "../services/records";
import type { TaskService } from "../services/taskService";
import { userMessageOr } from "../services/userError";
import type { SystemMessage } from "../shared/requests";
import { ANY_CHANGE, type DataChange } from "../tasks/dataChange";
import type { TaskAction, TaskDataCore } from "../tasks/taskData";
import { DEFAULT_WORKFLOW } from "../tasks/workflowInfo";
import { pageLabel, taskStageId, type PageId } from "./page/pageRules";
import type { useTaskDialogs } from "./page/taskDialogs";
import type { ChoosePage } from "./page/usePages";
import type { ShowMessage, WorkspaceMessage } from "./page/useWorkspaceMessage";
import type { ReturnContext } from "./useDisplayMode";
import type { EmitTo } from "./useShellReports";

// The workspace's own state and decisions: what it loads besides the task list and when it reads
// again (a change heard, a refresh request, the workflow's retry), the delete confirmation, what
// the floating window hears of the user's actions, where a hand-off shows its task, and what the
// page draws. Its parts (the editor, the dialogs, the search box, the pages) are hooks of their own,
// handed in at every render; the component draws what this says.

export type EditorHost = ReturnType<typeof useEditorHost>;
export type TaskDialogs = ReturnType<typeof useTaskDialogs>;

export interface WorkspaceState {
  // The task the delete confirmation asks about.
  deleteTaskId: string | null;
  attachmentMeta: Record<string, AttachmentMeta>;
  workflow: WorkflowDefinition;
  workflowLoaded: boolean;
  workflowError: string;
  // Counts the asks to read the workflow definition again (a change, a refresh, a retry).
  workflowAsks: number;
}

// What the workspace has at a render before its parts are made.
export interface WorkspaceFacts {
  core: TaskDataCore;
  services: Pick<TaskService, "getWorkflow">;
  emitTo?: EmitTo;
  showMessage: ShowMessage;
  live: { readonly current: boolean };
}

// The parts as the latest render made them.
export interface WorkspaceParts {
  editor: EditorHost;
  dialogs: TaskDialogs;
  completion: {
    message: (task: TodoTask) => void;
    undo: (id: string, inDialog?: boolean) => Promise<{ ok: boolean; message?: string }>;
  };
  search: { changeSearch: (text: string) => void; closeSearch: () => void };
  page: { choosePage: ChoosePage; setCategoryFilter: (filter: string) => void };
  // The list's scroller, once drawn.
  list: { readonly current: HTMLElement | null };
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
}

// The quick panel draws the list again before the scroll position it had can be put back.
export const SCROLL_BACK_MS = 80;

const browserTimers: Timers = { set: (fn, ms) => setTimeout(fn, ms) };

export class WorkspaceController {
  // Read by the hooks that reach the parts from events and answers, after the render.
  readonly emitRef: { current: EmitTo | undefined } = { current: undefined };
  readonly editorRef: { current: EditorHost } = { current: null! };
  readonly dialogsRef: { current: TaskDialogs } = { current: null! };

  private state: WorkspaceState = {
    deleteTaskId: null,
    attachmentMeta: {},
    workflow: DEFAULT_WORKFLOW,
    workflowLoaded: false,
    workflowError: "",
    workflowAsks: 0,
  };
  private readonly listeners = new Set<() => void>();
  private facts: WorkspaceFacts | null = null;
  private parts: WorkspaceParts | null = null;
  private lastRefresh: number;
  private workflowSeq = 0;
  private lastLoadError: string | null = null;

  // `refreshRequest`: the shell's refresh counter as the workspace is first drawn, which asks for
  // nothing.
  constructor(
    refreshRequest: number,
    private readonly timers: Timers = browserTimers,
  ) {
    this.lastRefresh = refreshRequest;
  }

  getSnapshot = (): WorkspaceState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  render(facts: WorkspaceFacts): void {
    this.facts = facts;
    this.emitRef.current = facts.emitTo;
  }

  partsDrawn(parts: WorkspaceParts): void {
    this.parts = parts;
    this.editorRef.current = parts.editor;
    this.dialogsRef.current = parts.dialogs;
  }

  // ---- loading ----

  // The archived list and the attachment metadata, once the workspace is shown for the first time.
  start(core: TaskDataCore): void {
    void core.loadArchived();
    this.loadMeta();
  }

  loadMeta = (): void => {
    const facts = this.facts;
    if (!facts) return;
    facts.core
      .getAttachmentMeta()
      .then((meta) => {
        // Read again after every change: the names as they were keep the parts drawn from them.
        if (
          facts.live.current &&
          meta &&
          typeof meta === "object" &&
          !sameJson(this.state.attachmentMeta, meta)
        )
          this.set({ attachmentMeta: meta });
      })
      .catch(() => undefined);
  };

  // A change heard from the back end: what the task core decides to read again, the attachment
  // metadata and the workflow definition.
  followChange = (change: DataChange): void => {
    const facts = this.facts;
    if (!facts) return;
    void facts.core.followChange(change);
    this.loadMeta();
    this.retryWorkflow();
  };

  // A refresh request reads everything, once for each new request, when the workspace is shown.
  refreshRequested(request: number, active: boolean): void {
    if (request === this.lastRefresh || !active) return;
    this.lastRefresh = request;
    this.followChange(ANY_CHANGE);
  }

  sortOrderChosen(core: TaskDataCore, order: string): void {
    core.setSortOrder(order === "added" ? "added" : "due");
  }

  retryWorkflow = (): void => this.set({ workflowAsks: this.state.workflowAsks + 1 });

  // Only the newest read's answer counts; a definition as it was is kept as it was, so that all
  // that the page derives from it stays.
  loadWorkflow(services: Pick<TaskService, "getWorkflow">, live: { readonly current: boolean }): void {
    const seq = ++this.workflowSeq;
    services
      .getWorkflow()
      .then((definition) => {
        if (!live.current || seq !== this.workflowSeq) return;
        const workflow =
          definition && Array.isArray(definition.stages) && !sameDefinition(this.state.workflow, definition)
            ? definition
            : this.state.workflow;
        this.set({ workflow, workflowLoaded: true, workflowError: "" });
      })
      .catch((error: unknown) => {
        if (!live.current || seq !== this.workflowSeq) return;
        this.set({ workflowLoaded: false, workflowError: userMessageOr(error, "状态流转读取失败") });
      });
  }

  // A reload that fails while tasks are shown keeps them and says why in the message bar, once.
  loadErrorSeen(loadError: string | null, taskCount: number, showMessage: ShowMessage): void {
    if (loadError && loadError !== this.lastLoadError && taskCount > 0) showMessage("error", loadError);
    this.lastLoadError = loadError;
  }

  // ---- the delete confirmation ----

  setDeleteTaskId = (id: string | null): void => this.set({ deleteTaskId: id });

  closeDeleteConfirm = (): void => this.set({ deleteTaskId: null });

  // A deletion under way is not cancelled.
  cancelDelete(deletingTaskId: string | null): void {
    if (deletingTaskId === null) this.closeDeleteConfirm();
  }

  // ---- what others hear and ask ----

  // The floating window hears of every action the user takes on a task.
  taskAction = (action: TaskAction): void => {
    const send = this.emitRef.current;
    if (!send) return;
    void send("floating", EVENTS.taskActionFeedback, { action }).catch(() => undefined);
  };

  // A task a hand-off shows: its page, with no search and every category, even where that page is
  // hidden.
  showTaskPage = (target: PageId, stageId: string | undefined): void => {
    const parts = this.parts;
    if (!parts) return;
    parts.search.closeSearch();
    parts.search.changeSearch("");
    parts.page.setCategoryFilter("all");
    parts.page.choosePage(target, { stageId, revealHiddenTarget: true });
  };

  // The full editor closed: the quick panel comes back with its search, page and scroll position.
  fullEditorReturned = (back: ReturnContext): void => {
    const parts = this.parts;
    if (!parts) return;
    parts.search.changeSearch(back.search);
    parts.page.choosePage(back.page as PageId);
    this.timers.set(() => {
      const list = parts.list.current;
      if (list) list.scrollTop = back.scrollTop;
    }, SCROLL_BACK_MS);
  };

  // The calendar moves no task while anything else is open or running.
  calendarBlocked = (): boolean => {
    const s = this.facts?.core.getState();
    return (
      this.editorRef.current.open ||
      this.dialogsRef.current.anyOpen() ||
      !!s?.saving ||
      !!s?.recognizing ||
      !!s?.loading
    );
  };

  // The completion messages and their undo, which the editor and the dialogs ask for before the
  // card actions that make them exist.
  completed = (task: TodoTask): void => this.parts?.completion.message(task);
  undoCompletion = async (id: string): Promise<{ ok: boolean; message?: string }> =>
    this.parts ? this.parts.completion.undo(id, true) : { ok: false };
  anyDialogOpen = (): boolean => this.dialogsRef.current.anyOpen();

  private set(change: Partial<WorkspaceState>): void {
    const keys = Object.keys(change) as (keyof WorkspaceState)[];
    if (keys.every((key) => this.state[key] === change[key])) return;
    this.state = { ...this.state, ...change };
    for (const listener of Array.from(this.listeners)) listener();
  }
}

// Where a task a hand-off shows is found: an archived one on the page of archived tasks, another on
// its status's page, at its workflow stage.
export function handOffPlace(
  task: Pick<TodoTask, "status" | "workflow" | "archivedAt">,
  workflow: WorkflowDefinition,
): { page: PageId; stageId: string | undefined } {
  if (task.archivedAt) return { page: "stopped", stageId: undefined };
  const page: PageId =
    task.status === "in_progress" ? "in-progress" : task.status === "completed" ? "completed" : "pending";
  return { page, stageId: taskStageId(task, workflow) };
}

function sameDefinition(a: WorkflowDefinition, b: WorkflowDefinition): boolean {
  return sameJson(a, b);
}

function sameJson(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

// ---- what the page draws ----

export interface WorkspaceViewFacts {
  overviewActive: boolean;
  view: PageId;
  activeStageId: string | null;
  workflow: WorkflowDefinition;
  tabLabels: unknown;
  todayWord: string;
  editorOpen: boolean;
  // The editor opens over the page (the workbench) rather than in its place.
  editorOverlay: boolean;
  taskCount: number;
  loading: boolean;
  loadError: string | null;
  initialLoadSettled: boolean;
  displayMode: "quick" | "workbench";
  switchingMode: boolean;
  systemMessage: SystemMessage | null;
  message: WorkspaceMessage | null;
}

export interface WorkspaceView {
  // The name over the list: the overview, the workflow stage shown, or the page.
  listLabel: string;
  // The quick mode's editor is the page itself.
  replacesPage: boolean;
  editorOverlaid: boolean;
  // No task yet while the list loads or failed to: the list area shows why.
  placeholderShown: boolean;
  // What the page's main section holds under its header.
  body: "overview" | "list";
  rootClass: string;
  // The shell's message stands over the workspace's own, and its dismissal is the shell's.
  message: MessageRecord | null;
  messageFrom: "system" | "workspace";
}

export function workspaceView(f: WorkspaceViewFacts): WorkspaceView {
  const page = pageLabel(f.view, f.tabLabels, f.todayWord);
  const listLabel = f.overviewActive
    ? "总览"
    : f.activeStageId
      ? (f.workflow.stages.find((s) => s.id === f.activeStageId)?.name ?? page)
      : page;
  const replacesPage = f.editorOpen && !f.editorOverlay;
  const placeholderShown = f.taskCount === 0 && (f.loadError !== null || f.loading || !f.initialLoadSettled);
  const rootClass =
    `larkwell-app app-shell ${replacesPage ? "is-new" : "is-list"} ` +
    `${f.displayMode === "workbench" ? "is-workbench" : "is-quick"}${f.switchingMode ? " is-mode-switching" : ""}`;
  return {
    listLabel,
    replacesPage,
    editorOverlaid: f.editorOpen && f.editorOverlay,
    placeholderShown,
    body: f.overviewActive && !placeholderShown ? "overview" : "list",
    rootClass,
    message: f.systemMessage ?? f.message,
    messageFrom: f.systemMessage ? "system" : "workspace",
  };
}

// ---- what a key or a paste does ----

export interface KeyFacts {
  key: string;
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  shift: boolean;
  repeat: boolean;
  // An input method is composing: the key is its own.
  composing: boolean;
}

export interface KeySituation {
  editorOpen: boolean;
  deleteOpen: boolean;
  // A task dialog (steps, a date) is open.
  dialogsOpen: boolean;
  searchOpen: boolean;
  searchText: string;
}

// "swallow": the key is taken so that the web view does nothing with it, and does nothing here.
export type KeyAnswer =
  "open-search" | "new-task" | "close-delete" | "close-editor" | "close-search" | "swallow";

// The workspace's shortcuts while it is the active view: Ctrl+F (or ⌘F) the search, Ctrl+N a new
// task, Escape closes the innermost of the delete confirmation, the editor and an empty search.
export function workspaceKey(k: KeyFacts, s: KeySituation): KeyAnswer | null {
  if (k.composing) return null;
  const dialogOpen = s.deleteOpen || s.dialogsOpen;
  if ((k.ctrl || k.meta) && !k.alt && !k.shift && k.key.toLowerCase() === "f")
    return s.editorOpen || dialogOpen ? null : "open-search";
  if (k.ctrl && !k.meta && !k.alt && !k.shift && k.key.toLowerCase() === "n")
    return s.editorOpen || dialogOpen ? "swallow" : "new-task";
  if (k.key === "Escape" && !k.repeat && (s.editorOpen || s.deleteOpen)) {
    if (s.deleteOpen) return "close-delete";
    // The dialog over the editor closes itself.
    return s.dialogsOpen ? "swallow" : "close-editor";
  }
  if (k.key === "Escape" && s.searchOpen && !dialogOpen)
    return s.searchText === "" ? "close-search" : "swallow";
  return null;
}

export interface PasteFacts {
  // Into a text field, where text is the field's own.
  intoField: boolean;
  hasFile: boolean;
  // The delete confirmation or a dialog is open, or a save, a recognition or an attachment runs.
  busy: boolean;
  // The open draft has been worked on: what is pasted is added to it as it is.
  draftKeepsPaste: boolean;
  smartArrangeAvailable: boolean;
}

// "leave": to the field or the page; "swallow": taken, nothing done; "into-draft": stored into the
// open draft; "arrange" and "paste": into a draft (a new one when none is open), through smart
// arrange or as it is.
export type PasteAnswer = "leave" | "swallow" | "into-draft" | "arrange" | "paste";

// A paste outside a text field (or of a file anywhere) goes to the draft.
export function workspacePaste(p: PasteFacts): PasteAnswer {
  if (p.intoField && !p.hasFile) return "leave";
  if (p.busy) return "swallow";
  if (p.draftKeepsPaste) return "into-draft";
  return p.smartArrangeAvailable ? "arrange" : "paste";
}
