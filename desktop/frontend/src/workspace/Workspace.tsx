import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { MessageBar } from "../controls/MessageBar";
import type { MessageRecord } from "../controls/messageText";
import { monthDayText, parseTime } from "../shared/dates";
import type { AttachmentMeta, CategoryEntry, TodoDraft, TodoTask, WorkflowDefinition } from "../services/records";
import type { TaskService } from "../services/taskService";
import { userMessageOr } from "../services/userError";
import { cardView, groupItem } from "../tasks/cardView";
import type { CardActionId } from "../tasks/cardActions";
import { dueWords, sceneWords } from "../tasks/dueLabels";
import { groupViews, type TaskGroup } from "../tasks/grouping";
import { ListToolbar } from "../tasks/ListToolbar";
import type { SemanticPhase, SemanticSearchResult } from "../services/semanticSearch";
import type { TaskAction } from "../tasks/taskData";
import { cutGroups, installScrollFade, TaskList } from "../tasks/TaskList";
import { useTaskData } from "../tasks/useTaskData";
import { DEFAULT_WORKFLOW } from "../tasks/workflowInfo";
import type { TaskCardView } from "../tasks/cardView";
import { DeleteConfirm } from "./DeleteConfirm";
import { TaskEditor } from "../editor/TaskEditor";
import { useEditorHost, type HandedDraft } from "../editor/useEditorHost";
import { hasConfirmableContent, type SmartFallback } from "../editor/recognition";
import { dropRoute, type DropRoute } from "../attachments/intake";
import { PaperclipIcon } from "../icons/icons";
import type { AnchorRect } from "../pickers/DateDialog";
import { sourceOptions, useTaskDialogs } from "./taskDialogs";
import { parseQuickDue } from "../tasks/quickDue";
import {
  categorySources,
  correctedPage,
  defaultStageOf,
  filterByCategory,
  focusTabs,
  listSource,
  pageCounts,
  pageLabel,
  revealedPageOf,
  stagePageTabs,
  statusPageTabs,
  storeFilterOf,
  taskStageId,
  type PageId,
  type PageTab,
} from "./pageRules";
import { StatusNav } from "./StatusNav";
import { useSearchGuesses } from "./useSearchGuesses";
import "./workspace.css";

export interface SystemMessage {
  tone: "error" | "notice" | "success" | "hint";
  text: string;
  persistent?: boolean;
}

export interface WorkspaceProps {
  services: TaskService;
  // Sends a front-end event to one window; failures are the caller's to ignore.
  emitTo?: (target: string, event: string, payload: unknown) => Promise<unknown>;
  onOpenAttachment?: (path: string) => Promise<unknown>;
  systemMessage?: SystemMessage | null;
  onDismissSystemMessage?: () => void;
  refreshRequest?: number;
  pendingRequest?: number;
  active?: boolean;
  customerLabel?: string;
  categorySettings?: CategoryEntry[] | null;
  todoSortOrder?: string;
  todoTabOrder?: unknown;
  todoTabLabels?: unknown;
  todoTabHidden?: unknown;
  onBusyChange?: (busy: boolean) => void;
  onEditorOpenChange?: (open: boolean) => void;
  // Stores one browser file as an attachment and answers its path.
  onImportAttachment?: (file: File) => Promise<string>;
  quickDueOptions?: unknown;
  customerNames?: readonly string[];
  smartArrangeAvailable?: boolean;
  smartArrangeLabel?: string;
  // Offered while the user's own AI key serves and the official service could serve instead.
  smartArrangeFallback?: SmartFallback | null;
  onEnableSmartArrange?: () => void;
  // A draft recognised by the capture shortcut, handed over by the shell.
  selectionShortcutResult?: { requestId: number; result: HandedDraft } | null;
  onSelectionShortcutOpened?: (requestId: number) => void;
  // A task to show, from a reminder, the floating ball or the tray.
  focusTaskRequest?: FocusTaskRequest | null;
  // Files dropped on the floating ball, handed over by the shell.
  floatingDropRequest?: FloatingDropRequest | null;
  // Meaning-based guesses: allowed by the shell, the search itself, the model's readiness and the
  // phase of its preparation.
  searchGuessAllowed?: boolean;
  semanticSearch?: (query: string) => Promise<SemanticSearchResult>;
  semanticStatus?: () => Promise<boolean>;
  semanticModelPhase?: SemanticPhase;
  // `workbench` opens the editor over the list; the quick mode replaces the list with it.
  displayMode?: "quick" | "workbench";
}

export interface FocusTaskRequest {
  requestId: number;
  taskId: string;
  intent?: "edit" | "steps" | "due" | "reminder" | null;
}

export interface FloatingDropRequest {
  requestId: number;
  mode: "new-task" | "append-attachment";
  taskId: string | null;
  attachmentPaths: string[];
  draft: Partial<TodoDraft> | null;
  notice: string;
  arranged: boolean;
}

const HIGHLIGHT_MS = 3200;
const HIGHLIGHT_SCROLL_MS = 80;
const LOAD_MORE_MARGIN = 120;

type Message = MessageRecord & { tone: "error" | "info" | "success" | "neutral" | "hint" };

function layoutBand(width: number): "narrow" | "icons" | "full" {
  if (width < 920) return "narrow";
  if (width >= 1380) return "full";
  return "icons";
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === "undefined" ? 560 : window.innerWidth));
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return width;
}

export function Workspace(props: WorkspaceProps) {
  const {
    services,
    emitTo,
    onOpenAttachment,
    systemMessage,
    onDismissSystemMessage,
    refreshRequest = 0,
    pendingRequest = 0,
    active = true,
    customerLabel = "来源",
    categorySettings,
    todoSortOrder = "due",
    todoTabOrder,
    todoTabLabels,
    todoTabHidden,
    onBusyChange,
    onEditorOpenChange,
    onImportAttachment,
    quickDueOptions,
    customerNames,
    smartArrangeAvailable = false,
    smartArrangeLabel,
    smartArrangeFallback,
    onEnableSmartArrange,
    selectionShortcutResult = null,
    onSelectionShortcutOpened,
    focusTaskRequest = null,
    floatingDropRequest = null,
    displayMode = "quick",
    searchGuessAllowed = false,
    semanticSearch,
    semanticStatus,
    semanticModelPhase = "none",
  } = props;

  const emitRef = useRef(emitTo);
  emitRef.current = emitTo;
  const onTaskAction = useCallback((action: TaskAction) => {
    const send = emitRef.current;
    if (!send) return;
    void send("floating", "larkwell-task-action-feedback", { action }).catch(() => undefined);
  }, []);
  const { core, state, initialLoadSettled } = useTaskData(services, onTaskAction);

  const [view, setView] = useState<PageId>("today");
  const [categoryFilter, setCategoryFilter] = useState("all");
  const [searchOpen, setSearchOpen] = useState(false);
  // The box shows what was typed at once; the list follows the core as it gets there.
  const [searchText, setSearchText] = useState("");
  const [highlight, setHighlight] = useState<{ id: string; seq: number } | null>(null);
  const [revealedStatusView, setRevealedStatusView] = useState<PageId | null>(null);
  const [workflow, setWorkflow] = useState<WorkflowDefinition>(DEFAULT_WORKFLOW);
  const [workflowLoaded, setWorkflowLoaded] = useState(false);
  const [workflowError, setWorkflowError] = useState("");
  const [workflowRetry, setWorkflowRetry] = useState(0);
  const [activeStageId, setActiveStageId] = useState<string | null>(null);
  const [revealStageId, setRevealStageId] = useState<string | null>(null);
  const [attachmentMeta, setAttachmentMeta] = useState<Record<string, AttachmentMeta>>({});
  const [message, setMessage] = useState<Message | null>(null);
  const [deleteTaskId, setDeleteTaskId] = useState<string | null>(null);
  const width = useWindowWidth();
  const searchInputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const sentinelRef = useRef<HTMLDivElement>(null);
  const live = useRef(true);
  useEffect(() => {
    installScrollFade();
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // The card texts depend on the clock: every state of the core, including its minute
  // recompute, is drawn at the moment it was made.
  const now = useMemo(() => Date.now(), [state.visibleTasks, state.tasks, state.archivedTasks]);
  const minute = Math.floor(now / 60_000) * 60_000;

  const changeSearch = useCallback(
    (text: string) => {
      setSearchText(text);
      core.setSearch(text);
    },
    [core],
  );

  const showMessage = useCallback((tone: Message["tone"], text: string, extra: Pick<MessageRecord, "actionLabel" | "onAction"> = {}) => {
    if (live.current) setMessage({ ...extra, tone, text });
  }, []);

  // ---- loading ----
  const loadMeta = useCallback(() => {
    core
      .getAttachmentMeta()
      .then((meta) => {
        if (live.current && meta && typeof meta === "object") setAttachmentMeta(meta);
      })
      .catch(() => undefined);
  }, [core]);

  useEffect(() => {
    void core.loadArchived();
    loadMeta();
  }, [core, loadMeta]);

  const lastRefresh = useRef(refreshRequest);
  useEffect(() => {
    if (refreshRequest === lastRefresh.current || !active) return;
    lastRefresh.current = refreshRequest;
    void core.loadTasks();
    void core.loadArchived();
    loadMeta();
  }, [refreshRequest, active, core, loadMeta]);

  useEffect(() => {
    core.setSortOrder(todoSortOrder === "added" ? "added" : "due");
  }, [core, todoSortOrder]);

  const workflowSeq = useRef(0);
  useEffect(() => {
    const seq = ++workflowSeq.current;
    services
      .getWorkflow()
      .then((definition) => {
        if (!live.current || seq !== workflowSeq.current) return;
        if (definition && Array.isArray(definition.stages)) setWorkflow(definition);
        setWorkflowLoaded(true);
        setWorkflowError("");
      })
      .catch((error: unknown) => {
        if (!live.current || seq !== workflowSeq.current) return;
        setWorkflowLoaded(false);
        setWorkflowError(userMessageOr(error, "状态流转读取失败"));
      });
  }, [services, state.tasks, workflowRetry]);

  const lastLoadError = useRef<string | null>(null);
  useEffect(() => {
    if (state.loadError && state.loadError !== lastLoadError.current && state.tasks.length > 0) {
      showMessage("error", state.loadError);
    }
    lastLoadError.current = state.loadError;
  }, [state.loadError, state.tasks.length, showMessage]);

  // ---- derived ----
  const searching = state.search.trim() !== "";
  const quickCompletedHistory = displayMode === "quick" && view === "completed";
  // The editor replaces the list in the quick mode; over the completed history and in the
  // workbench it opens over the list instead.
  const editorOverlay = displayMode === "workbench" || quickCompletedHistory;
  const pageSize = quickCompletedHistory ? 20 : 10;
  const todayWord = sceneWords(customerLabel).todayWord;
  const words = useMemo(() => dueWords(sceneWords(customerLabel).dueWord), [customerLabel]);
  const counts = useMemo(
    () =>
      pageCounts({
        tasks: state.tasks,
        archivedTasks: state.archivedTasks,
        searching,
        searchResults: state.visibleTasks,
        categoryFilter,
        now,
      }),
    [state.tasks, state.archivedTasks, state.visibleTasks, searching, categoryFilter, now],
  );
  const tabs: PageTab[] = useMemo(
    () =>
      workflowLoaded
        ? stagePageTabs({ workflow, tasks: state.tasks, categoryFilter, revealStageId, labels: todoTabLabels, hidden: todoTabHidden, counts, todayWord })
        : statusPageTabs({ order: todoTabOrder, labels: todoTabLabels, hidden: todoTabHidden, counts, revealedStatusView, todayWord }),
    [workflowLoaded, workflow, state.tasks, categoryFilter, revealStageId, todoTabLabels, todoTabHidden, todoTabOrder, counts, revealedStatusView, todayWord],
  );
  const focus = useMemo(() => focusTabs(tabs, counts, view), [tabs, counts, view]);
  // The quick strip shows the waiting page beside today, as the sidebar's focus list does.
  const stripTabs = useMemo(() => {
    const waiting = focus.find((tab) => tab.id === "waiting");
    if (!waiting) return tabs;
    const at = tabs.findIndex((tab) => tab.id === "today");
    const next = tabs.slice();
    next.splice(at + 1, 0, waiting);
    return next;
  }, [tabs, focus]);

  const sources = useMemo(() => categorySources(categorySettings, state.tasks), [categorySettings, state.tasks]);
  const colours = useMemo(() => {
    const map: Record<string, string | null> = {};
    for (const entry of categorySettings ?? []) map[entry.originalName] = entry.color;
    return map;
  }, [categorySettings]);
  const shownSources = useMemo(() => {
    const onPage = listSource({
      view,
      searching,
      quickCompletedHistory,
      visibleTasks: state.visibleTasks,
      tasks: state.tasks,
      archivedTasks: state.archivedTasks,
      sortOrder: state.sortOrder,
    });
    return sources.filter((option) => onPage.some((task) => filterByCategory([task], option.id).length > 0));
  }, [sources, view, searching, quickCompletedHistory, state.visibleTasks, state.tasks, state.archivedTasks, state.sortOrder]);

  const listTasks: TodoTask[] = useMemo(() => {
    let list = filterByCategory(
      listSource({
        view,
        searching,
        quickCompletedHistory,
        visibleTasks: state.visibleTasks,
        tasks: state.tasks,
        archivedTasks: state.archivedTasks,
        sortOrder: state.sortOrder,
      }),
      categoryFilter,
    );
    if (!searching && !quickCompletedHistory && workflowLoaded && activeStageId !== null) {
      list = list.filter((task) => !task.archivedAt && taskStageId(task, workflow) === activeStageId);
    }
    return list;
  }, [view, searching, quickCompletedHistory, state, categoryFilter, workflowLoaded, activeStageId, workflow]);

  // A card's view is made again only when its task, the minute or the words it is read with
  // change, so that a change to one task redraws one card.
  const viewCache = useRef(new WeakMap<TodoTask, { key: string; view: TaskCardView }>());
  const viewInputs = useMemo(() => ({ words, workflow: workflowLoaded ? workflow : null }), [words, workflowLoaded, workflow]);
  const viewInputsId = useRef({ inputs: viewInputs, id: 0 });
  if (viewInputsId.current.inputs !== viewInputs) viewInputsId.current = { inputs: viewInputs, id: viewInputsId.current.id + 1 };
  const itemGroups = useMemo(() => {
    const items = listTasks.map((task) => groupItem(task, !!task.archivedAt));
    if (items.length === 0) return [];
    if (quickCompletedHistory) {
      const whole: TaskGroup<(typeof items)[number]> = { key: "completed-history", label: "", tone: "plain", collapsible: false, defaultExpanded: true, tasks: items };
      return [whole];
    }
    return groupViews(items, view, searching, now);
  }, [listTasks, quickCompletedHistory, view, searching, now]);

  const headerCount = listTasks.length;
  const guessPool = useMemo(() => [...state.tasks, ...state.archivedTasks], [state.tasks, state.archivedTasks]);
  const guesses = useSearchGuesses({
    allowed: searchGuessAllowed,
    semanticSearch,
    semanticStatus,
    modelPhase: semanticModelPhase,
    active,
    searchText: state.search,
    completedHistory: quickCompletedHistory,
    pool: guessPool,
    visibleTasks: listTasks,
    categoryFilter,
    now: minute,
  });
  const guessNote = guesses.note;

  // ---- paging ----
  // The limit returns to the page size one timer tick after the search, page, category or page
  // size changes; until then the list is already drawn at the page size, so that a long list is
  // never drawn in full for the moment in between.
  const pagingKey = `${state.search}\u0000${view}\u0000${categoryFilter}\u0000${pageSize}`;
  const [paging, setPaging] = useState({ key: pagingKey, limit: 10 });
  useEffect(() => {
    const timer = window.setTimeout(() => setPaging({ key: pagingKey, limit: pageSize }), 0);
    return () => window.clearTimeout(timer);
  }, [pagingKey, pageSize]);
  const listLimit = paging.key === pagingKey ? paging.limit : pageSize;
  const setListLimit = useCallback(
    (update: number | ((limit: number) => number)) =>
      setPaging((current) => {
        const base = current.key === pagingKey ? current.limit : pageSize;
        return { key: pagingKey, limit: typeof update === "function" ? update(base) : update };
      }),
    [pagingKey, pageSize],
  );
  // Only the cards the list draws get full views.
  const groups: TaskGroup[] = useMemo(() => {
    const key = `${minute}|${viewInputsId.current.id}`;
    const toView = (task: TodoTask) => {
      const cached = viewCache.current.get(task);
      if (cached && cached.key === key) return cached.view;
      const made = cardView(task, { archived: !!task.archivedAt, now: minute, words: viewInputs.words, workflow: viewInputs.workflow });
      viewCache.current.set(task, { key, view: made });
      return made;
    };
    return cutGroups(itemGroups, listLimit).map((group) => ({ ...group, tasks: group.tasks.map((item) => toView(item.task)) }));
  }, [itemGroups, listLimit, minute, viewInputs]);
  const extraViews = useMemo(() => {
    const toView = (task: TodoTask) =>
      cardView(task, { archived: !!task.archivedAt, now: minute, words: viewInputs.words, workflow: viewInputs.workflow });
    return { field: guesses.fieldTasks.map(toView), guessed: guesses.guessedTasks.map(toView) };
  }, [guesses.fieldTasks, guesses.guessedTasks, minute, viewInputs]);
  const hasMore = headerCount > listLimit;
  const loadMore = useCallback(() => {
    setListLimit((limit) => Math.min(limit + pageSize, Math.max(limit, headerCount)));
  }, [setListLimit, pageSize, headerCount]);

  useEffect(() => {
    if (!hasMore) return;
    const list = listRef.current;
    const sentinel = sentinelRef.current;
    if (!list || !sentinel) return;
    if (typeof IntersectionObserver === "function") {
      const observer = new IntersectionObserver(
        (entries) => {
          if (entries.some((entry) => entry.isIntersecting)) loadMore();
        },
        { root: list, rootMargin: `${LOAD_MORE_MARGIN}px` },
      );
      observer.observe(sentinel);
      return () => observer.disconnect();
    }
    const check = () => {
      if (list.scrollHeight - list.scrollTop - list.clientHeight <= LOAD_MORE_MARGIN) loadMore();
    };
    list.addEventListener("scroll", check, { passive: true });
    check();
    return () => list.removeEventListener("scroll", check);
  }, [hasMore, loadMore, groups]);

  // ---- highlight ----
  const highlightTask = useCallback((id: string) => {
    setHighlight((current) => ({ id, seq: (current?.seq ?? 0) + 1 }));
  }, []);
  // Filled in below, once the messages they show are defined.
  const completionRef = useRef<{ message: (task: TodoTask) => void; undo: (id: string, inDialog?: boolean) => Promise<{ ok: boolean; message?: string }> }>({
    message: () => undefined,
    undo: async () => ({ ok: false }),
  });
  const editor = useEditorHost({
    core,
    onCompleted: (task) => completionRef.current.message(task),
    showMessage: (tone, text, extra) => showMessage(tone, text, extra),
    clearMessage: () => setMessage(null),
    highlightTask,
    categoryFilter,
    categoryIds: sources.map((option) => option.id),
    blocked: () => dialogsRef.current.anyOpen(),
    importAttachment: onImportAttachment,
    reloadMeta: () => loadMeta(),
    smartArrangeAvailable,
    smartArrangeFallback,
  });
  const quickDue = useMemo(() => parseQuickDue(quickDueOptions), [quickDueOptions]);
  const editorSources = useMemo(() => sourceOptions([...state.tasks, ...state.archivedTasks], customerNames ?? []), [state.tasks, state.archivedTasks, customerNames]);
  const dialogs = useTaskDialogs({
    core,
    editor,
    workflowLoaded,
    showMessage,
    highlightTask,
    quickDue,
    importAttachment: onImportAttachment,
    reloadMeta: loadMeta,
    setDeleteTaskId,
    onCompleted: (task) => completionRef.current.message(task),
    undoCompletion: (id) => completionRef.current.undo(id, true),
    inProgressLabel: pageLabel("in-progress", todoTabLabels, todayWord),
  });
  const dialogsRef = useRef(dialogs);
  dialogsRef.current = dialogs;

  useEffect(() => {
    if (!highlight) return;
    const at = listTasks.findIndex((task) => task.id === highlight.id);
    if (at >= 0 && at >= listLimit) setListLimit(at + 1);
    const scroll = window.setTimeout(() => {
      const card = Array.from(listRef.current?.querySelectorAll<HTMLElement>("[data-task-id]") ?? []).find(
        (element) => element.dataset.taskId === highlight.id,
      );
      card?.scrollIntoView?.({ block: "center", behavior: "smooth" });
    }, HIGHLIGHT_SCROLL_MS);
    const clear = window.setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => {
      window.clearTimeout(scroll);
      window.clearTimeout(clear);
    };
    // Only a new highlight starts this; the list changing under it does not restart the clock.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [highlight]);

  // ---- choosing pages ----
  const choosePage = useCallback(
    (page: PageId, options: { stageId?: string; revealHiddenTarget?: boolean } = {}) => {
      setRevealStageId(options.revealHiddenTarget ? (options.stageId ?? null) : null);
      setActiveStageId(workflowLoaded ? (options.stageId ?? defaultStageOf(page)) : null);
      setRevealedStatusView(revealedPageOf(page, options.revealHiddenTarget === true, todoTabHidden));
      setView(page);
      setHighlight(null);
      if (page !== "stopped" && page !== "waiting") core.setStatus(storeFilterOf(page));
    },
    [core, workflowLoaded, todoTabHidden],
  );

  useEffect(() => {
    if (!active || !workflowLoaded || activeStageId === null) return;
    const stage = workflow.stages.find((s) => s.id === activeStageId);
    if (!stage) choosePage("in-progress", { stageId: "progress" });
    else if (stage.id === "progress" && stage.hidden && revealStageId !== "progress") choosePage("pending");
  }, [active, workflowLoaded, activeStageId, workflow, revealStageId, choosePage]);

  useEffect(() => {
    if (!initialLoadSettled) return;
    const next = correctedPage({
      active,
      searching,
      view,
      revealedStatusView,
      tabs,
      focus,
      workflowLoaded,
      activeStageId,
      counts,
      archivedCount: state.archivedTasks.length,
    });
    if (next && next !== view) choosePage(next);
  }, [initialLoadSettled, active, searching, view, revealedStatusView, tabs, focus, workflowLoaded, activeStageId, counts, state.archivedTasks.length, choosePage]);

  const lastPending = useRef(pendingRequest);
  useEffect(() => {
    if (pendingRequest === lastPending.current) return;
    lastPending.current = pendingRequest;
    if (state.saving) return;
    setCategoryFilter("all");
    changeSearch("");
    choosePage("pending");
  }, [pendingRequest, state.saving, changeSearch, choosePage]);

  // ---- search box ----
  useEffect(() => {
    if (searchText.trim() !== "") setSearchOpen(true);
  }, [searchText]);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(max-width: 720px)");
    const check = () => {
      if (query.matches && searchText.trim() === "" && document.activeElement !== searchInputRef.current) setSearchOpen(false);
    };
    check();
    query.addEventListener("change", check);
    return () => query.removeEventListener("change", check);
  }, [searchText]);

  const openSearch = useCallback(() => {
    setSearchOpen(true);
    requestAnimationFrame(() => searchInputRef.current?.focus());
  }, []);

  const dialogOpen = deleteTaskId !== null || dialogs.anyOpen();
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing || event.keyCode === 229) return;
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "f") {
        if (editor.open || dialogOpen) return;
        event.preventDefault();
        openSearch();
        return;
      }
      if ((event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "n")) {
        event.preventDefault();
        if (!editor.open && !dialogOpen) editor.openNew();
        return;
      }
      if (event.key === "Escape" && !event.repeat && (editor.open || deleteTaskId !== null)) {
        event.preventDefault();
        if (deleteTaskId !== null) setDeleteTaskId(null);
        else if (!dialogs.anyOpen()) editor.close();
        return;
      }
      if (event.key === "Escape" && searchOpen && !dialogOpen) {
        event.preventDefault();
        if (searchText === "") {
          setSearchOpen(false);
          searchInputRef.current?.blur();
        }
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [active, dialogOpen, searchOpen, searchText, openSearch, editor, deleteTaskId, dialogs]);

  // A paste outside a text field (or of a file anywhere) goes to the draft: as an attachment into
  // a draft the user has worked on, else through smart arrange when it is available.
  useEffect(() => {
    if (!active) return;
    const onPaste = (event: ClipboardEvent) => {
      if (event.defaultPrevented) return;
      const target = event.target as HTMLElement | null;
      const hasFile = Array.from(event.clipboardData?.items ?? []).some((item) => item.kind === "file");
      const editable = !!target?.closest?.("input, textarea, [contenteditable]:not([contenteditable=false])");
      if (editable && !hasFile) return;
      event.preventDefault();
      const s = core.getState();
      if (deleteTaskId !== null || dialogs.anyOpen() || s.saving || s.recognizing || s.addingAttachment || editor.isAddingFiles()) return;
      if (editor.keepsPaste()) {
        void editor.pasteClipboard();
        return;
      }
      if (!editor.open && !editor.openNew()) return;
      if (smartArrangeAvailable) window.setTimeout(() => void editor.smartArrange("clipboard"), 0);
      else void editor.pasteClipboard();
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [active, core, editor, deleteTaskId, dialogs, smartArrangeAvailable]);

  // A file dropped anywhere must never be opened by the web view itself.
  useEffect(() => {
    const cancel = (event: DragEvent) => {
      if (Array.from(event.dataTransfer?.types ?? []).includes("Files")) event.preventDefault();
    };
    document.addEventListener("dragover", cancel);
    document.addEventListener("drop", cancel);
    return () => {
      document.removeEventListener("dragover", cancel);
      document.removeEventListener("drop", cancel);
    };
  }, []);

  // ---- reports to the shell ----
  const busy =
    !initialLoadSettled ||
    state.loading ||
    state.saving ||
    state.recognizing ||
    state.addingAttachment ||
    editor.addingFiles ||
    dialogs.cardDropTaskIds.length > 0 ||
    deleteTaskId !== null;
  useLayoutEffect(() => onBusyChange?.(busy), [busy, onBusyChange]);
  const editorShown = editor.open || dialogs.anyOpen();
  useLayoutEffect(() => onEditorOpenChange?.(editorShown), [onEditorOpenChange, editorShown]);

  // The floating window hears which task the editor shows, so that a drop there joins it.
  const sentEditorTask = useRef<string | null>(null);
  const editorTask = editor.open ? editor.editingTaskId : null;
  const storeRunning = state.saving || state.recognizing || state.addingAttachment || state.busyTaskIds.length > 0 || state.deletingTaskId !== null;
  useEffect(() => {
    if (storeRunning || editorTask === sentEditorTask.current) return;
    sentEditorTask.current = editorTask;
    const send = emitRef.current;
    if (send) void send("floating", "larkwell-editor-task", { taskId: editorTask }).catch(() => undefined);
  }, [editorTask, storeRunning]);

  // ---- hand-offs: the capture shortcut's draft, open requests and drops on the ball ----
  const storeBusyNow = () => {
    const s = core.getState();
    return s.saving || s.recognizing || s.addingAttachment || s.loading || s.busyTaskIds.length > 0 || s.deletingTaskId !== null;
  };
  const handledShortcut = useRef(0);
  const deferredShortcut = useRef(0);
  const pendingShortcut = useRef<number | null>(null);
  useEffect(() => {
    const request = selectionShortcutResult;
    if (!active || !request || request.requestId <= handledShortcut.current) return;
    const { result } = request;
    if (result.kind === "empty") {
      handledShortcut.current = request.requestId;
      showMessage("error", (result.message ?? "").trim() || "没有整理出可确认的待办内容");
      return;
    }
    if (!hasConfirmableContent(result)) {
      handledShortcut.current = request.requestId;
      showMessage("error", (result.message ?? "").trim() || "没有整理出可确认的待办内容");
      return;
    }
    if (editor.open || dialogs.anyOpen() || storeBusyNow() || editor.addingFiles || deleteTaskId !== null) {
      if (deferredShortcut.current !== request.requestId) {
        deferredShortcut.current = request.requestId;
        showMessage(
          "info",
          result.kind === "local" && result.failure === true
            ? "已保留选中内容，当前操作结束后会自动打开新草稿。"
            : "选中内容已整理好，当前操作结束后会自动打开新草稿。",
        );
      }
      return;
    }
    if (!editor.openNew()) return;
    handledShortcut.current = request.requestId;
    pendingShortcut.current = request.requestId;
    editor.takeShortcutResult(result);
    // The state this effect waits on is read from the store and the dialogs as they are now.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectionShortcutResult, active, editor.open, dialogs, state.saving, state.recognizing, state.addingAttachment, state.loading, state.busyTaskIds, editor.addingFiles, deleteTaskId]);
  useEffect(() => {
    if (!editor.open || pendingShortcut.current === null) return;
    const id = pendingShortcut.current;
    pendingShortcut.current = null;
    onSelectionShortcutOpened?.(id);
  }, [editor.open, onSelectionShortcutOpened]);

  const takenOpen = useRef<number | null>(null);
  const [pendingOpen, setPendingOpen] = useState<FocusTaskRequest | null>(null);
  useEffect(() => {
    const request = focusTaskRequest;
    if (!request || request.requestId === takenOpen.current) return;
    takenOpen.current = request.requestId;
    if (editor.open && editor.editingTaskId === request.taskId && !request.intent) return;
    setPendingOpen(request);
    const busyElsewhere = editor.open || dialogs.anyOpen();
    if (busyElsewhere && (request.taskId !== editor.editingTaskId || request.intent)) showMessage("neutral", "保存或取消后，自动跳到这条任务");
  }, [focusTaskRequest, editor.open, editor.editingTaskId, dialogs, showMessage]);
  const workspaceFree =
    active && !editor.open && !dialogs.anyOpen() && deleteTaskId === null && !storeRunning && !state.loading && !editor.addingFiles && initialLoadSettled;
  const deleteOpenRef = useRef(deleteTaskId !== null);
  deleteOpenRef.current = deleteTaskId !== null;
  const activeRef = useRef(active);
  activeRef.current = active;
  // Read at the moment of asking, not from the last drawing: a reload of one's own has ended then.
  const freeNow = () =>
    activeRef.current &&
    !editorRef.current.open &&
    !dialogsRef.current.anyOpen() &&
    !deleteOpenRef.current &&
    !storeBusyNow() &&
    !editorRef.current.isAddingFiles();
  const pendingOpenRef = useRef(pendingOpen);
  pendingOpenRef.current = pendingOpen;
  const runningOpen = useRef<FocusTaskRequest | null>(null);
  useEffect(() => {
    const request = pendingOpen;
    if (!request || !workspaceFree || runningOpen.current === request) return;
    runningOpen.current = request;
    void (async () => {
      let task = core.getTaskById(request.taskId);
      if (!task) {
        await Promise.all([core.loadTasks(), core.loadArchived()]);
        task = core.getTaskById(request.taskId);
      }
      if (runningOpen.current === request) runningOpen.current = null;
      // Busy again, or replaced by a newer request: that one runs instead.
      if (!live.current || !freeNow() || pendingOpenRef.current !== request) return;
      setPendingOpen(null);
      pendingOpenRef.current = null;
      if (!task) {
        showMessage("info", "任务已不存在，请重新查看");
        return;
      }
      setSearchOpen(false);
      changeSearch("");
      setCategoryFilter("all");
      const page: PageId = task.archivedAt ? "stopped" : task.status === "in_progress" ? "in-progress" : task.status === "completed" ? "completed" : "pending";
      choosePage(page, { stageId: task.archivedAt ? undefined : taskStageId(task, workflow), revealHiddenTarget: true });
      highlightTask(task.id);
      if (request.intent === "steps") dialogsRef.current.openTaskSteps(task.id);
      else if (request.intent === "edit") editorRef.current.openEdit(task);
      else if (request.intent === "due" || request.intent === "reminder") dialogsRef.current.openDate(task.id, request.intent, null);
    })();
  }, [pendingOpen, workspaceFree, core, showMessage, changeSearch, choosePage, highlightTask, workflow]);

  const takenDrop = useRef<number | null>(null);
  useEffect(() => {
    const request = floatingDropRequest;
    if (!request || !active || request.requestId === takenDrop.current) return;
    takenDrop.current = request.requestId;
    const ok = editor.takeFloatingDrop(request);
    const send = emitRef.current;
    if (send) void send("floating", "larkwell-floating-drop-ack", { requestId: request.requestId, ok }).catch(() => undefined);
  }, [floatingDropRequest, active, editor]);

  // ---- card actions ----
  const undoCompletion = useCallback(
    async (id: string) => {
      const result = await core.setTaskStatus(id, "pending");
      if (!result.ok) showMessage("error", result.message);
      else {
        showMessage("info", "已撤回本次完成");
        highlightTask(id);
      }
    },
    [core, showMessage, highlightTask],
  );

  const repeatCompletionMessage = useCallback(
    async (task: TodoTask) => {
      const undo = { actionLabel: "撤回", onAction: () => void undoCompletion(task.id) };
      if (!task.repeatCompletion) {
        showMessage("success", "本次已完成，已到重复截止", undo);
        return;
      }
      const child = await core.ensureTask(task.repeatCompletion.childId);
      const due = parseTime(child?.dueAt);
      showMessage("success", due === null ? "本次已完成，下一次任务已生成" : `本次已完成，下次为${monthDayText(due)}`, undo);
    },
    [core, showMessage, undoCompletion],
  );

  // Undoing a completion that a save or a step made: the task goes back to its page with its
  // completed steps kept.
  const undoTaskCompletion = useCallback(
    // The steps dialog shows a refusal itself; the message's action shows it in the message bar.
    async (id: string, inDialog = false) => {
      const result = await core.setTaskStatus(id, "pending");
      if (!result.ok) {
        if (!inDialog) showMessage("error", result.message);
        return { ok: false, message: result.message };
      }
      dialogsRef.current.closeSteps();
      const task = result.task ?? core.getTaskById(id);
      choosePage(task?.status === "in_progress" ? "in-progress" : "pending", { stageId: task ? taskStageId(task, workflow) : undefined });
      highlightTask(id);
      showMessage("info", "已撤回完成，之前完成的步骤已保留");
      return { ok: true };
    },
    [core, showMessage, choosePage, highlightTask, workflow],
  );
  const completionMessage = useCallback(
    (task: TodoTask) => {
      if (task.repeat) void repeatCompletionMessage(task);
      else showMessage("success", "任务已完成", { actionLabel: "撤回", onAction: () => void undoTaskCompletion(task.id) });
    },
    [repeatCompletionMessage, showMessage, undoTaskCompletion],
  );
  completionRef.current = { message: completionMessage, undo: undoTaskCompletion };

  const onAction = useCallback(
    async (card: TaskCardView, action: CardActionId) => {
      if (!workflowLoaded && action !== "stop" && action !== "restore") {
        showMessage("error", "状态流转尚未读取，请先重试读取设置");
        return;
      }
      let result;
      if (action === "stop") result = await core.archiveTask(card.id);
      else if (action === "restore") result = await core.restoreTask(card.id);
      else if (action === "complete-now") result = await core.setTaskStatus(card.id, "completed");
      else if (action === "reopen") result = await core.runWorkflow(card.id, "undo");
      else result = await core.runWorkflow(card.id, "advance");
      if (!result.ok) {
        showMessage("error", result.message);
        return;
      }
      if (action === "stop") showMessage("info", "已搁置，随时可从顶部菜单找回");
      else if (action === "restore") showMessage("info", "已恢复到未开始");
      else if ((action === "complete" || action === "complete-now") && result.task?.status === "completed" && result.task.repeat) {
        await repeatCompletionMessage(result.task);
      }
    },
    [core, workflowLoaded, showMessage, repeatCompletionMessage],
  );

  const onToggleUrgent = useCallback(
    async (card: TaskCardView) => {
      const result = await core.setTaskUrgent(card.id, !card.urgent);
      if (!result.ok) showMessage("error", result.message);
      else showMessage("info", card.urgent ? "已取消加急" : "已加急，任务已置顶");
    },
    [core, showMessage],
  );

  const onToggleWaiting = useCallback(
    async (card: TaskCardView) => {
      const result = await core.setTaskWaiting(card.id, !card.waiting);
      if (!result.ok) showMessage("error", result.message);
      else showMessage("info", card.waiting ? "已取消待回复" : "已标记待回复，等对方回音");
    },
    [core, showMessage],
  );

  const openAttachment = useCallback(
    async (path: string) => {
      if (!onOpenAttachment) {
        showMessage("error", "请在桌面软件里打开附件");
        return;
      }
      try {
        await onOpenAttachment(path);
      } catch (error) {
        showMessage("error", userMessageOr(error, "这个附件打不开"));
      }
    },
    [onOpenAttachment, showMessage],
  );

  const confirmDelete = useCallback(async () => {
    if (deleteTaskId === null) return;
    const result = await core.deleteTask(deleteTaskId);
    if (!result.ok) {
      showMessage("error", result.message);
      return;
    }
    if (!live.current) return;
    if (editorRef.current.open && editorRef.current.editingTaskId === deleteTaskId) editorRef.current.close();
    setDeleteTaskId(null);
    showMessage("info", "任务已删除");
  }, [core, deleteTaskId, showMessage]);

  const onCardAction = useCallback((card: TaskCardView, action: CardActionId) => void onAction(card, action), [onAction]);
  const onCardDelete = useCallback((card: TaskCardView) => setDeleteTaskId(card.id), []);
  const onCardAttachment = useCallback((path: string) => void openAttachment(path), [openAttachment]);
  // The editor and the dialogs are read through refs so that the cards keep stable callbacks.
  const editorRef = useRef(editor);
  editorRef.current = editor;
  const onCardSelect = useCallback(
    (card: TaskCardView) => {
      const task = core.getTaskById(card.id);
      if (task) editorRef.current.openEdit(task);
    },
    [core],
  );
  const onCardSteps = useCallback((card: TaskCardView) => dialogsRef.current.openTaskSteps(card.id), []);
  const onCardDue = useCallback((card: TaskCardView, anchor: AnchorRect) => dialogsRef.current.openDate(card.id, "due", anchor), []);
  const onCardReminder = useCallback((card: TaskCardView, anchor: AnchorRect) => dialogsRef.current.openDate(card.id, "reminder", anchor), []);
  const onCardDrop = useCallback((taskId: string, files: File[]) => dialogsRef.current.dropOnCard(taskId, files), []);

  // ---- files dragged over the panel ----
  const surfaceRef = useRef<HTMLDivElement>(null);
  const overlayRef = useRef<HTMLElement>(null);
  const [dropTarget, setDropTarget] = useState<"new" | "draft" | null>(null);
  const dropping = useRef(false);
  const dropBlocked =
    !active ||
    storeRunning ||
    editor.addingFiles ||
    dialogs.cardDropTaskIds.length > 0 ||
    deleteTaskId !== null ||
    dialogs.anyOpen();
  const blockedRef = useRef(dropBlocked);
  blockedRef.current = dropBlocked;
  useEffect(() => {
    if (dropBlocked) setDropTarget(null);
  }, [dropBlocked]);
  useEffect(() => {
    const clear = () => setDropTarget(null);
    window.addEventListener("dragend", clear);
    window.addEventListener("blur", clear);
    return () => {
      window.removeEventListener("dragend", clear);
      window.removeEventListener("blur", clear);
    };
  }, []);
  const routeOf = (event: React.DragEvent): DropRoute | null => {
    if (!Array.from(event.dataTransfer?.types ?? []).includes("Files")) return null;
    const surface = surfaceRef.current;
    const target = event.target as Element | null;
    const zone = surface?.querySelector<HTMLElement>("[data-new-task-drop-zone]");
    const panel = surface?.getBoundingClientRect();
    const zoneBox = zone?.getBoundingClientRect();
    return dropRoute({
      insidePanel: !!surface && !!target && surface.contains(target),
      editorOpen: editorRef.current.open,
      insideEditor: !!target?.closest?.(".add-page"),
      onCard: !!target?.closest?.("[data-task-id]"),
      onNewZone: !!target?.closest?.("[data-new-task-drop-zone]"),
      pointerY: event.clientY,
      panelTop: panel?.top ?? 0,
      panelBottom: panel?.bottom ?? 0,
      zone: zoneBox ? { height: zoneBox.height, width: zoneBox.width, bottom: zoneBox.bottom } : null,
    });
  };
  const blockedNow = () => blockedRef.current || dropping.current || !!document.querySelector(".date-dialog-mask");
  const onPanelDrag = (event: React.DragEvent) => {
    const route = routeOf(event);
    if (route === null || route === "card" || route === "editor" || route === "ignore") {
      if (route !== null) setDropTarget(null);
      return;
    }
    event.preventDefault();
    const blocked = blockedNow();
    event.dataTransfer.dropEffect = route === "inactive" || blocked ? "none" : "copy";
    setDropTarget(blocked || route === "inactive" ? null : route);
  };
  const onPanelLeave = (event: React.DragEvent) => {
    const to = event.relatedTarget as Node | null;
    if (!to || !surfaceRef.current?.contains(to)) setDropTarget(null);
  };
  const onPanelDrop = (event: React.DragEvent) => {
    const route = routeOf(event);
    if (route === null || route === "card" || route === "editor" || route === "ignore") return;
    event.preventDefault();
    setDropTarget(null);
    if (route === "inactive" || blockedNow()) return;
    const files = Array.from(event.dataTransfer.files ?? []);
    if (files.length === 0) return;
    dropping.current = true;
    void (async () => {
      try {
        if (route === "new" && !editorRef.current.open && !editorRef.current.openNew()) return;
        await editorRef.current.addFiles(files);
      } finally {
        dropping.current = false;
      }
    })();
  };

  // The overlay editor takes the focus once it is drawn.
  useEffect(() => {
    if (!editor.open || !editorOverlay) return;
    const frame = requestAnimationFrame(() => {
      const first = overlayRef.current?.querySelector<HTMLElement>(
        "button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex='-1'])",
      );
      first?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [editor.open, editorOverlay, editor.editingTaskId]);

  // ---- rendering ----
  const deleteTask = deleteTaskId ? core.getTaskById(deleteTaskId) : undefined;
  const listLabel = activeStageId ? (workflow.stages.find((s) => s.id === activeStageId)?.name ?? pageLabel(view, todoTabLabels, todayWord)) : pageLabel(view, todoTabLabels, todayWord);
  const shownMessage: MessageRecord | null = systemMessage ?? message;
  const dismissMessage = systemMessage ? () => onDismissSystemMessage?.() : () => setMessage(null);
  const showStageLabel = searching || view === "today" || view === "waiting";

  const smartStage = state.recognizing ? "processing" : editor.smartError ? "error" : editor.smartComplete ? "complete" : "idle";
  const editorElement = editor.open ? (
    <TaskEditor
      key={editor.editingTaskId ?? "new"}
      variant={editorOverlay ? "full" : "quick"}
      editing={editor.editingTaskId !== null}
      draft={editor.draft}
      originalDraft={editor.original?.draft ?? null}
      titleError={editor.titleError}
      saving={state.saving}
      addingAttachment={editor.addingFiles || state.addingAttachment}
      thumbnails={editor.thumbnails}
      attachmentMeta={attachmentMeta}
      sources={editorSources}
      categories={sources}
      quickDueOptions={quickDue}
      remindRequest={editor.remindRequest}
      reminderNextAt={editor.original?.task.reminderNextAt ?? null}
      smartStage={smartArrangeAvailable ? smartStage : "idle"}
      smartArrangeAvailable={smartArrangeAvailable}
      smartLabel={smartArrangeLabel || "智能整理完成"}
      smartRecognitionResult={editor.recognitionStage}
      smartRecognitionAttachmentCount={editor.recognizedCount}
      onStartSmartArrange={onEnableSmartArrange}
      onRetrySmartArrange={() => void editor.smartArrange("attachment")}
      onPasteScreenshot={() => void editor.smartArrange("clipboard")}
      onChange={editor.change}
      onSave={() => void editor.save()}
      onCancel={() => editor.close()}
      onAddAttachments={(files) => void editor.addFiles(files)}
      onRemoveAttachment={editor.removeAttachment}
      onOpenAttachment={(path) => void openAttachment(path)}
      onNotice={(text) => showMessage("info", text)}
      onOpenSteps={() => dialogs.openDraftSteps()}
      onArchive={() => void editor.archive()}
      onDelete={() => {
        if (editor.editingTaskId !== null && !state.saving) setDeleteTaskId(editor.editingTaskId);
      }}
    />
  ) : null;

  let body;
  if (editor.open && !editorOverlay) {
    body = editorElement;
  } else if (state.tasks.length === 0 && (state.loading || !initialLoadSettled) && !state.loadError) {
    body = (
      <div className="task-list-frame">
        <div className="task-list" aria-busy="true">
          {[66, 74, 82].map((width) => (
            <div key={width} className="task-card skeleton-card" aria-hidden="true">
              <div className="skeleton-line is-short" />
              <div className="skeleton-line" style={{ width: `${width}%` }} />
            </div>
          ))}
        </div>
      </div>
    );
  } else if (state.loadError && state.tasks.length === 0) {
    body = (
      <div className="empty-state" role="alert">
        <p>{state.loadError}</p>
        <button type="button" className="secondary-button" onClick={() => void core.loadTasks()}>
          重试
        </button>
      </div>
    );
  } else if (groups.length === 0 && extraViews.field.length === 0 && extraViews.guessed.length === 0 && !guessNote) {
    const text = searching
      ? state.archivedLoadError
        ? "已读取的任务中没有匹配结果"
        : "没有找到匹配的任务"
      : view === "stopped"
        ? "没有已搁置的任务"
        : "暂无";
    body = (
      <div className="empty-state">
        <p>{text}</p>
      </div>
    );
  } else {
    body = (
      <TaskList
        groups={groups}
        showStageLabel={showStageLabel}
        completedHistory={quickCompletedHistory}
        query={state.search}
        guessNote={guessNote}
        fieldTasks={extraViews.field}
        guessedTasks={extraViews.guessed}
        limit={listLimit}
        highlightedTaskId={highlight?.id ?? null}
        busyTaskIds={state.busyTaskIds}
        allBusy={!workflowLoaded}
        categoryColors={colours}
        attachmentMeta={attachmentMeta}
        hasMore={hasMore}
        hiddenCount={Math.max(0, headerCount - listLimit)}
        onLoadMore={loadMore}
        listRef={listRef}
        sentinelRef={sentinelRef}
        onAction={onCardAction}
        onToggleUrgent={onToggleUrgent}
        onToggleWaiting={onToggleWaiting}
        onDelete={onCardDelete}
        onOpenAttachment={onCardAttachment}
        onSelect={onCardSelect}
        onShowSteps={onCardSteps}
        onShowDue={onCardDue}
        onShowReminder={onCardReminder}
        onDropAttachments={onCardDrop}
        attachmentDropBusyTaskIds={dialogs.cardDropTaskIds}
      />
    );
  }

  const replacesPage = editor.open && !editorOverlay;
  return (
    <div
      className={`larkwell-app app-shell ${replacesPage ? "is-new" : "is-list"} ${displayMode === "workbench" ? "is-workbench" : "is-quick"}`}
      data-layout="auto"
      data-display-mode={displayMode}
      data-layout-band={layoutBand(width)}
    >
      <div className="workspace is-sidebar-hidden" style={{ "--sidebar-track": "0px" } as CSSProperties}>
        <div
          ref={surfaceRef}
          className="main-surface"
          onDragEnterCapture={onPanelDrag}
          onDragOverCapture={onPanelDrag}
          onDragLeaveCapture={onPanelLeave}
          onDropCapture={onPanelDrop}
        >
          <div className="main-panel" inert={editor.open && editorOverlay ? true : undefined}>
            {dropTarget === "draft" && (
              <div className="panel-file-drop-feedback" role="status" aria-live="polite">
                <PaperclipIcon size={16} />
                添加附件到当前待办
              </div>
            )}
            <main className="workspace-main" aria-label="任务列表">
              <div className="workspace-header" data-new-task-drop-zone="">
                {dropTarget === "new" && (
                  <div className="new-task-file-drop-feedback" role="status" aria-live="polite">
                    <PaperclipIcon size={16} />
                    添加附件并新建待办
                  </div>
                )}
                <ListToolbar
                  completedHistory={quickCompletedHistory}
                  activeView={view}
                  label={listLabel}
                  count={headerCount}
                  query={searchText}
                  queryOpen={searchOpen}
                  searchInputRef={searchInputRef}
                  sources={shownSources}
                  sourceCatalog={sources}
                  activeSource={categoryFilter}
                  onQueryChange={changeSearch}
                  onToggleSearch={openSearch}
                  onClearSearch={() => {
                    changeSearch("");
                    searchInputRef.current?.focus();
                  }}
                  onCollapseSearch={() => {
                    if (searchText.trim() === "") setSearchOpen(false);
                  }}
                  onSelectSource={setCategoryFilter}
                  onNewTask={() => void editor.openNew()}
                />
                <StatusNav
                  tabs={stripTabs}
                  activeView={view}
                  activeStageId={activeStageId}
                  onSelect={(page, stageId) => choosePage(page, { stageId })}
                />
                {searching && state.archivedLoadError && (
                  <div className="workspace-alert" role="alert">
                    <span>已搁置任务读取失败，搜索结果可能不完整：{state.archivedLoadError}</span>
                    <button type="button" className="secondary-button" onClick={() => void core.loadArchived()}>
                      重试
                    </button>
                  </div>
                )}
                {workflowError !== "" && !workflowLoaded && (
                  <div className="workspace-alert" role="alert">
                    <span>状态流转暂不可用：{workflowError}</span>
                    <button type="button" className="secondary-button" onClick={() => setWorkflowRetry((n) => n + 1)}>
                      重试读取
                    </button>
                  </div>
                )}
              </div>
              <MessageBar message={shownMessage} onDismiss={dismissMessage} />
              {body}
            </main>
          </div>
          {editor.open && editorOverlay && (
            <div className="workspace-editor-overlay" role="presentation">
              <aside
                ref={overlayRef}
                className="task-detail-panel inline-editor workspace-editor-overlay-panel"
                role="dialog"
                aria-label="任务编辑"
                onKeyDown={(event) => {
                  // Only keys pressed inside the panel itself, not in its dialogs drawn elsewhere.
                  if (event.key !== "Escape" || !event.currentTarget.contains(event.target as Node)) return;
                  if (event.nativeEvent.isComposing || event.keyCode === 229 || event.defaultPrevented) return;
                  event.preventDefault();
                  event.stopPropagation();
                  editor.close();
                }}
              >
                {editorElement}
              </aside>
            </div>
          )}
        </div>
      </div>
      {dialogs.render()}
      {deleteTaskId !== null && (
        <DeleteConfirm
          title={deleteTask?.title ?? ""}
          busy={state.deletingTaskId !== null}
          onCancel={() => {
            if (state.deletingTaskId === null) setDeleteTaskId(null);
          }}
          onConfirm={() => void confirmDelete()}
        />
      )}
    </div>
  );
}
