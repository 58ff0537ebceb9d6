import { useMemo, useRef, useState, useSyncExternalStore } from "react";
import { MessageBar } from "../controls/MessageBar";
import type { SmartFallback } from "../editor/recognition";
import type { HandedDraft } from "../editor/editorController";
import { useEditorHost } from "../editor/useEditorHost";
import { PaperclipIcon } from "../icons/icons";
import type { Listen } from "../services/commandClient";
import type { CategoryEntry } from "../services/records";
import type { FirstAnswer } from "../tasks/taskHeads";
import type { SemanticPhase, SemanticSearchResult } from "../services/semanticSearch";
import type { TaskService } from "../services/taskService";
import { parseQuickDue } from "../tasks/quickDue";
import { useTaskData } from "../tasks/useTaskData";
import { DeleteConfirm } from "./DeleteConfirm";
import { pageLabel } from "./page/pageRules";
import type { FloatingDropRequest, FocusTaskRequest, SystemMessage } from "../shared/requests";
import { SidebarFooter, WorkspaceFrame } from "./sidebar/Sidebar";
import { AppTopBar } from "../shared/TitleBars";
import { DEFAULT_WINDOW_CONTROLS, type WindowControls } from "../shared/windowControls";
import type { InterfaceScaleStore } from "../shared/interfaceScale";
import { interfaceScaleStore } from "../shared/scaleStore";
import { hostKind } from "../services/platform";
import { useDisplayMode, useFullEditorReturn } from "./useDisplayMode";
import { usePagePicks, useSidebarCollapse } from "./sidebar/useSidebarState";
import type { CategorySave, TabSettingsUpdate } from "./sidebar/useSidebarOperations";
import { sourceOptions, useTaskDialogs } from "./page/taskDialogs";
import { useCardActions } from "./useCardActions";
import { useFocusKeeper } from "./useFocusKeeper";
import { useHandOffs } from "./useHandOffs";
import { useHighlight, useHighlightReveal } from "./useHighlight";
import { useListPaging } from "./list/useListPaging";
import { usePageChoice, usePageCorrections } from "./page/usePages";
import { usePageView } from "./page/usePageView";
import { usePanelDrop } from "./usePanelDrop";
import { useSearchBox } from "./useSearchBox";
import { useSearchGuesses } from "./list/useSearchGuesses";
import { useShellReports, type EmitTo } from "./useShellReports";
import { WorkspaceController, workspaceView } from "./workspaceController";
import { useWorkspaceKeys } from "./useWorkspaceKeys";
import { useWorkspaceLoading } from "./useWorkspaceLoading";
import { useWorkspaceMessage } from "./page/useWorkspaceMessage";
import { EditorOverlay, WorkspaceEditor } from "./WorkspaceEditor";
import { WorkspaceHeader } from "./WorkspaceHeader";
import { WorkspaceList } from "./list/WorkspaceList";
import { WorkspaceSidebar } from "./sidebar/WorkspaceSidebar";
import { OverviewTools, OverviewView } from "./OverviewView";
import { useCompletedHistoryEntry, useOverview, useOverviewState } from "./useOverview";
import { useCalendar } from "./calendar/useCalendar";
import "./workspace.css";

// The task page of the main window: the composition of its parts, each a hook of its own. What the
// workspace holds and decides itself is its controller's (workspaceController.ts); the component
// hands it the parts and draws what it says.

export interface WorkspaceProps {
  services: TaskService;
  // Sends a front-end event to one window; failures are the caller's to ignore.
  emitTo?: EmitTo;
  onOpenAttachment?: (path: string) => Promise<unknown>;
  systemMessage?: SystemMessage | null;
  onDismissSystemMessage?: () => void;
  refreshRequest?: number;
  // The back end's events: the task core hears its changes, which the workspace follows while it
  // is shown.
  listen?: Listen;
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
  // A fixed display mode in place of the stored one (`workbench` opens the editor over the list;
  // the quick mode replaces the list with it).
  displayMode?: "quick" | "workbench";
  restoreRequest?: number;
  // The window's controls for the top bar; absent, a light window whose buttons do nothing.
  workspaceWindow?: WindowControls;
  onOpenSettings?: () => void;
  onOpenStatusManager?: () => void;
  onOpenCategoryManager?: () => void;
  onRenameCategory?: CategorySave;
  onSetCategoryColor?: CategorySave;
  onHideCategory?: (id: string) => Promise<unknown>;
  onUpdateTodoTabSettings?: TabSettingsUpdate;
  // The main window's interface scale, shared with the shell and the settings page.
  scaleStore?: InterfaceScaleStore;
  // Whether the window's maximised state can be read (inside the desktop framework).
  isMaximized?: () => Promise<boolean>;
  // Hands over the task list's answer when the shell asked for it before the page was drawn
  // (null once it is no longer current); the first load takes it.
  takeFirstList?: () => FirstAnswer | null;
}

export function Workspace(props: WorkspaceProps) {
  const {
    services,
    emitTo,
    onOpenAttachment,
    systemMessage,
    onDismissSystemMessage,
    refreshRequest = 0,
    listen,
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
    displayMode: fixedMode,
    restoreRequest = 0,
    workspaceWindow = DEFAULT_WINDOW_CONTROLS,
    onOpenSettings,
    onOpenStatusManager,
    onOpenCategoryManager,
    scaleStore,
    isMaximized,
    searchGuessAllowed = false,
    semanticSearch,
    semanticStatus,
    semanticModelPhase = "none",
    takeFirstList,
  } = props;

  const [controller] = useState(() => new WorkspaceController(refreshRequest));
  const { emitRef, editorRef, dialogsRef, setDeleteTaskId } = controller;
  const { core, state, initialLoadSettled, minute } = useTaskData(
    services,
    controller.taskAction,
    takeFirstList,
  );
  const { message, showMessage, clearMessage, live } = useWorkspaceMessage();
  controller.render({ core, services, emitTo, showMessage, live });
  const { deleteTaskId } = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const store = useMemo(() => scaleStore ?? interfaceScaleStore(), [scaleStore]);
  const modeControl = useDisplayMode({
    store,
    isMaximized,
    insideFramework: hostKind() === "desktop",
    showError: (text) => showMessage("error", text),
    fixedMode,
  });
  const displayMode = modeControl.mode;
  const rootRef = useRef<HTMLDivElement>(null);
  const { returnFocus } = useFocusKeeper(rootRef);

  // ---- loading ----
  const loading = useWorkspaceLoading(controller, {
    core,
    services,
    state,
    refreshRequest,
    listen,
    active,
    todoSortOrder,
    showMessage,
    live,
  });
  const { attachmentMeta, loadMeta, workflow, workflowLoaded } = loading;

  // ---- pages, search box and what the page is made of ----
  const { highlight, highlightTask, clearHighlight } = useHighlight();
  const { overview, changeOverview, leaveOverview } = useOverviewState();
  const page = usePageChoice({ core, workflowLoaded, todoTabHidden, clearHighlight, leaveOverview });
  const { view, categoryFilter, setCategoryFilter, activeStageId, choosePage } = page;
  const search = useSearchBox(core);
  const { changeSearch, closeSearch } = search;
  const shown = usePageView({
    state,
    core,
    clockMinute: minute,
    displayMode,
    view,
    categoryFilter,
    activeStageId,
    revealStageId: page.revealStageId,
    revealedStatusView: page.revealedStatusView,
    workflow,
    workflowLoaded,
    customerLabel,
    categorySettings,
    todoTabOrder,
    todoTabLabels,
    todoTabHidden,
  });
  const { searching, quickCompletedHistory, editorOverlay, listTasks, sources } = shown;

  const guesses = useSearchGuesses({
    allowed: searchGuessAllowed,
    semanticSearch,
    semanticStatus,
    modelPhase: semanticModelPhase,
    active,
    searchText: state.search,
    completedHistory: quickCompletedHistory,
    pool: shown.guessPool,
    visibleTasks: listTasks,
    categoryFilter,
    now: shown.minute,
  });

  // ---- paging ----
  const headerCount = listTasks.length;
  const paging = useListPaging({
    search: state.search,
    view,
    categoryFilter,
    pageSize: shown.pageSize,
    itemGroups: shown.itemGroups,
    total: headerCount,
    cardView: shown.cachedView,
    standIns: state.partial,
  });

  // ---- the editor and the dialogs ----
  // The completion messages come with the card actions below: the controller passes them on.
  const editor = useEditorHost({
    core,
    onCompleted: controller.completed,
    showMessage: (tone, text, extra) => showMessage(tone, text, extra),
    clearMessage,
    highlightTask,
    categoryFilter,
    categoryIds: sources.map((option) => option.id),
    blocked: controller.anyDialogOpen,
    importAttachment: onImportAttachment,
    reloadMeta: () => loadMeta(),
    smartArrangeAvailable,
    smartArrangeFallback,
    returnFocus,
  });
  const quickDue = useMemo(() => parseQuickDue(quickDueOptions), [quickDueOptions]);
  // Read over every task: made only while the editor is open.
  const editorSources = useMemo(
    () => (editor.open ? sourceOptions([...state.tasks, ...state.archivedTasks], customerNames ?? []) : []),
    [editor.open, state.tasks, state.archivedTasks, customerNames],
  );
  const todayWord = shown.todayWord;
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
    onCompleted: controller.completed,
    undoCompletion: controller.undoCompletion,
    inProgressLabel: pageLabel("in-progress", todoTabLabels, todayWord),
  });

  useHighlightReveal({
    highlight,
    clearHighlight,
    listTasks,
    listLimit: paging.listLimit,
    setListLimit: paging.setListLimit,
    listRef: paging.listRef,
  });
  useFullEditorReturn(editor.open, modeControl.endTemporaryEditor, controller.fullEditorReturned);

  // ---- choosing pages ----
  usePageCorrections({
    active,
    initialLoadSettled,
    state,
    workflow,
    workflowLoaded,
    page,
    searching,
    tabs: shown.tabs,
    focus: shown.focus,
    counts: shown.counts,
    pendingRequest,
    changeSearch,
  });

  // ---- the last page of each mode ----
  const { overviewShown, leaveHistoryRef, memory, pickOverview, pickPage } = usePagePicks({
    mode: displayMode,
    view,
    overviewEntry: overview.lastEntry,
    chooseOverview: page.chooseOverview,
    changeOverview,
    choosePage,
    searching,
    restoreRequest,
    blocked: editor.open || state.saving,
    counts: shown.counts,
    tabs: shown.tabs,
    focus: shown.focus,
  });

  // ---- keys, pastes and drops on the document ----
  useWorkspaceKeys({
    active,
    core,
    editor,
    dialogs,
    deleteTaskId,
    closeDeleteConfirm: controller.closeDeleteConfirm,
    searchOpen: search.searchOpen,
    searchText: search.searchText,
    searchInputRef: search.searchInputRef,
    openSearch: search.openSearch,
    closeSearch,
    smartArrangeAvailable,
  });

  // ---- reports to the shell ----
  useShellReports({
    initialLoadSettled,
    state,
    editor,
    dialogs,
    deleteTaskId,
    onBusyChange,
    onEditorOpenChange,
    emitRef,
  });

  // ---- hand-offs: the capture shortcut's draft, open requests and drops on the ball ----
  useHandOffs({
    active,
    core,
    state,
    initialLoadSettled,
    editor,
    editorRef,
    dialogs,
    dialogsRef,
    deleteTaskId,
    workflow,
    selectionShortcutResult,
    onSelectionShortcutOpened,
    focusTaskRequest,
    floatingDropRequest,
    showMessage,
    showTaskPage: controller.showTaskPage,
    highlightTask,
    live,
    emitRef,
  });

  // ---- card actions ----
  const actions = useCardActions({
    core,
    workflow,
    workflowLoaded,
    showMessage,
    highlightTask,
    choosePage,
    editorRef,
    dialogsRef,
    onOpenAttachment,
    deleteTaskId,
    setDeleteTaskId,
    live,
    tabLabels: todoTabLabels,
    todayWord,
  });

  // ---- the overview ----
  const board = useOverview({
    core,
    state,
    overview,
    changeOverview,
    displayMode,
    searching,
    categoryFilter,
    workflow,
    workflowLoaded,
    now: shown.now,
    showMessage,
    clearMessage,
    repeatCompletionMessage: actions.repeatCompletionMessage,
    live,
  });
  leaveHistoryRef.current = () => board.setCompletedHistory(false);
  const sidebar = useSidebarCollapse(modeControl.band, board.layout);

  useCompletedHistoryEntry({
    mode: displayMode,
    view,
    overviewEntry: overview.lastEntry,
    markChosen: memory.markChosen,
    showCompletedHistory: board.showCompletedHistory,
  });
  const calendar = useCalendar({
    core,
    listTasks: services.listTasks,
    blocked: controller.calendarBlocked,
    showMessage,
    live,
  });

  // ---- files dragged over the panel ----
  const drop = usePanelDrop({ active, state, editor, editorRef, dialogs, deleteTaskId });

  controller.partsDrawn({
    editor,
    dialogs,
    completion: { message: actions.completionMessage, undo: actions.undoTaskCompletion },
    search: { changeSearch, closeSearch },
    page: { choosePage, setCategoryFilter },
    list: paging.listRef,
  });

  // ---- rendering ----
  const deleteTask = deleteTaskId ? core.getTaskById(deleteTaskId) : undefined;
  const shownView = workspaceView({
    overviewActive: board.active,
    view,
    activeStageId,
    workflow,
    tabLabels: todoTabLabels,
    todayWord,
    editorOpen: editor.open,
    editorOverlay,
    taskCount: state.tasks.length,
    loading: state.loading,
    loadError: state.loadError,
    initialLoadSettled,
    displayMode,
    switchingMode: modeControl.switching,
    systemMessage: systemMessage ?? null,
    message,
  });
  const { listLabel, replacesPage } = shownView;
  const shownMessage = shownView.message;
  const dismissMessage = shownView.messageFrom === "system" ? () => onDismissSystemMessage?.() : clearMessage;
  const editorElement = editor.open ? (
    <WorkspaceEditor
      editor={editor}
      dialogs={dialogs}
      state={state}
      overlay={editorOverlay}
      attachmentMeta={attachmentMeta}
      sources={editorSources}
      categories={sources}
      quickDue={quickDue}
      smartArrangeAvailable={smartArrangeAvailable}
      smartArrangeLabel={smartArrangeLabel}
      smartArrangeFallback={smartArrangeFallback}
      onEnableSmartArrange={onEnableSmartArrange}
      openAttachment={actions.openAttachment}
      onNotice={(text) => showMessage("info", text)}
      onDelete={setDeleteTaskId}
    />
  ) : null;
  const overviewParts = {
    core,
    state,
    board,
    overview,
    workflow,
    workflowLoaded,
    tabLabels: todoTabLabels,
    todayWord,
    editor,
    dialogs,
    dialogsRef,
    shown,
    sources,
    actions,
    calendar,
    attachmentMeta,
    highlight,
    showMessage,
    live,
  };
  const overviewTools = board.active ? <OverviewTools {...overviewParts} /> : null;
  const overviewBody = shownView.body === "overview" ? <OverviewView {...overviewParts} /> : null;
  const listArea = (
    <WorkspaceList
      core={core}
      state={state}
      initialLoadSettled={initialLoadSettled}
      view={view}
      shown={shown}
      paging={paging}
      guesses={guesses}
      total={headerCount}
      highlightedTaskId={highlight?.id ?? null}
      workflowLoaded={workflowLoaded}
      attachmentMeta={attachmentMeta}
      attachmentDropBusyTaskIds={dialogs.cardDropTaskIds}
      cardCallbacks={actions.cardCallbacks}
    />
  );

  return (
    <div
      ref={rootRef}
      className={shownView.rootClass}
      data-layout="auto"
      data-display-mode={displayMode}
      data-layout-band={modeControl.band}
    >
      <AppTopBar
        displayMode={displayMode}
        onToggleDisplayMode={modeControl.toggle}
        window={{ ...workspaceWindow, onOpenSettings }}
      />
      {replacesPage && (
        // The quick mode's editor is the page itself: the list's toolbar and tabs make way for it,
        // kept behind it so that closing it draws no list anew.
        <>
          {editorElement}
          <MessageBar message={shownMessage} onDismiss={dismissMessage} />
        </>
      )}
      <WorkspaceFrame
        behind={replacesPage}
        sidebarVisible={displayMode === "workbench"}
        sidebarCollapsed={sidebar.collapsed}
        surfaceRef={drop.surfaceRef}
        surfaceProps={drop.surfaceHandlers}
        sidebar={
          <WorkspaceSidebar
            focusTabs={shown.focus}
            tabs={shown.tabs}
            sources={sources}
            sourceCounts={core.categoryCounts(state.tasks)}
            view={view}
            activeStageId={activeStageId}
            pickPage={pickPage}
            overviewActive={overviewShown && !board.completedHistory}
            overviewCount={board.boardCount}
            pickOverview={pickOverview}
            countsKnown={initialLoadSettled}
            onNewTask={() => void editor.openNew()}
            collapsed={sidebar.collapsed}
            onExpand={sidebar.expand}
            onOpenStatusManager={onOpenStatusManager}
            onOpenCategoryManager={onOpenCategoryManager}
            onRenameCategory={props.onRenameCategory}
            onSetCategoryColor={props.onSetCategoryColor}
            onHideCategory={props.onHideCategory}
            onUpdateTodoTabSettings={props.onUpdateTodoTabSettings}
            todoTabLabels={todoTabLabels}
            categoryFilter={categoryFilter}
            setCategoryFilter={setCategoryFilter}
            showMessage={showMessage}
          />
        }
        footer={
          <SidebarFooter
            sidebarCollapsed={sidebar.collapsed}
            canExpandSidebar={sidebar.expandable}
            onToggleSidebar={sidebar.toggle}
            onOpenSettings={onOpenSettings}
          />
        }
        main={
          <>
            <div
              className={`main-panel${board.active ? " has-overview" : ""}`}
              inert={shownView.editorOverlaid ? true : undefined}
            >
              {drop.dropTarget === "draft" && (
                <div className="panel-file-drop-feedback" role="status" aria-live="polite">
                  <PaperclipIcon size={16} />
                  添加附件到当前待办
                </div>
              )}
              {/* The search text the list below is drawn for (the state may lag the box while it types). */}
              <section
                className="workspace-main"
                aria-label={board.active ? "任务总览" : "任务列表"}
                data-search={state.search}
              >
                <WorkspaceHeader
                  core={core}
                  state={state}
                  board={board}
                  shown={shown}
                  search={search}
                  loading={loading}
                  drop={drop}
                  editor={editor}
                  view={view}
                  activeStageId={activeStageId}
                  listLabel={listLabel}
                  headerCount={headerCount}
                  overviewTools={overviewTools}
                  sources={sources}
                  categoryFilter={categoryFilter}
                  setCategoryFilter={setCategoryFilter}
                  pickPage={pickPage}
                  initialLoadSettled={initialLoadSettled}
                  workflowLoaded={workflowLoaded}
                />
                {!replacesPage && <MessageBar message={shownMessage} onDismiss={dismissMessage} />}
                {overviewBody ?? listArea}
              </section>
            </div>
            {shownView.editorOverlaid && (
              <EditorOverlay editingTaskId={editor.editingTaskId} onClose={() => editor.close()}>
                {editorElement}
              </EditorOverlay>
            )}
          </>
        }
      />
      {dialogs.render()}
      {deleteTaskId !== null && (
        <DeleteConfirm
          title={deleteTask?.title ?? ""}
          busy={state.deletingTaskId !== null}
          onCancel={() => controller.cancelDelete(state.deletingTaskId)}
          onConfirm={() => void actions.confirmDelete()}
        />
      )}
    </div>
  );
}
