import { useEffect, useRef, useState, type RefObject } from "react";
import { hasConfirmableContent } from "../editor/recognition";
import type { HandedDraft } from "../editor/editorController";
import type { useEditorHost } from "../editor/useEditorHost";
import type { WorkflowDefinition } from "../services/records";
import type { TaskDataCore, TaskDataState } from "../tasks/taskData";
import { storeBusy, storeRunning } from "./page/busyRules";
import type { PageId } from "./page/pageRules";
import type { FloatingDropRequest, FocusTaskRequest } from "../shared/requests";
import type { EmitTo } from "./useShellReports";
import type { useTaskDialogs } from "./page/taskDialogs";
import type { ShowMessage } from "./page/useWorkspaceMessage";
import { EVENTS } from "../services/events";
import { handOffPlace } from "./workspaceController";

// What reaches the workspace from elsewhere: the capture shortcut's draft, requests to show a
// task (a reminder, the floating ball, the tray) and files dropped on the floating ball. Each
// waits until the workspace is free, and each request id is taken once.

export interface HandOffsInput {
  active: boolean;
  core: TaskDataCore;
  state: TaskDataState;
  initialLoadSettled: boolean;
  editor: ReturnType<typeof useEditorHost>;
  editorRef: RefObject<ReturnType<typeof useEditorHost>>;
  dialogs: ReturnType<typeof useTaskDialogs>;
  dialogsRef: RefObject<ReturnType<typeof useTaskDialogs>>;
  deleteTaskId: string | null;
  workflow: WorkflowDefinition;
  selectionShortcutResult: { requestId: number; result: HandedDraft } | null;
  onSelectionShortcutOpened?: (requestId: number) => void;
  focusTaskRequest: FocusTaskRequest | null;
  floatingDropRequest: FloatingDropRequest | null;
  showMessage: ShowMessage;
  showTaskPage: (page: PageId, stageId: string | undefined) => void;
  highlightTask: (id: string) => void;
  live: RefObject<boolean>;
  emitRef: RefObject<EmitTo | undefined>;
}

export function useHandOffs(input: HandOffsInput): void {
  const {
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
  } = input;
  const { selectionShortcutResult, onSelectionShortcutOpened, focusTaskRequest, floatingDropRequest } = input;
  const { showMessage, showTaskPage, highlightTask, live, emitRef } = input;

  // ---- the capture shortcut's draft ----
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
    if (
      editor.open ||
      dialogs.anyOpen() ||
      storeBusy(core.getState()) ||
      editor.addingFiles ||
      deleteTaskId !== null
    ) {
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
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs when what it waits on changes; the rest it reads as it is now
  }, [
    selectionShortcutResult,
    active,
    editor.open,
    dialogs,
    state.saving,
    state.recognizing,
    state.addingAttachment,
    state.loading,
    state.busyTaskIds,
    editor.addingFiles,
    deleteTaskId,
  ]);
  useEffect(() => {
    if (!editor.open || pendingShortcut.current === null) return;
    const id = pendingShortcut.current;
    pendingShortcut.current = null;
    onSelectionShortcutOpened?.(id);
  }, [editor.open, onSelectionShortcutOpened]);

  // ---- requests to show a task ----
  const takenOpen = useRef<number | null>(null);
  const [pendingOpen, setPendingOpen] = useState<FocusTaskRequest | null>(null);
  useEffect(() => {
    const request = focusTaskRequest;
    if (!request || request.requestId === takenOpen.current) return;
    takenOpen.current = request.requestId;
    if (editor.open && editor.editingTaskId === request.taskId && !request.intent) return;
    setPendingOpen(request);
    const busyElsewhere = editor.open || dialogs.anyOpen();
    if (busyElsewhere && (request.taskId !== editor.editingTaskId || request.intent))
      showMessage("neutral", "保存或取消后，自动跳到这条任务");
  }, [focusTaskRequest, editor.open, editor.editingTaskId, dialogs, showMessage]);
  const workspaceFree =
    active &&
    !editor.open &&
    !dialogs.anyOpen() &&
    deleteTaskId === null &&
    !storeRunning(state) &&
    !state.loading &&
    !editor.addingFiles &&
    initialLoadSettled;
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
    !storeBusy(core.getState()) &&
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
      const place = handOffPlace(task, workflow);
      showTaskPage(place.page, place.stageId);
      highlightTask(task.id);
      if (request.intent === "steps") dialogsRef.current.openTaskSteps(task.id);
      else if (request.intent === "edit") editorRef.current.openEdit(task);
      else if (request.intent === "due" || request.intent === "reminder")
        dialogsRef.current.openDate(task.id, request.intent, null);
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the open runs when the request or the workspace's freedom changes; freeNow reads the rest through refs
  }, [pendingOpen, workspaceFree, core, showMessage, showTaskPage, highlightTask, workflow]);

  // ---- files dropped on the floating ball ----
  const takenDrop = useRef<number | null>(null);
  useEffect(() => {
    const request = floatingDropRequest;
    if (!request || !active || request.requestId === takenDrop.current) return;
    takenDrop.current = request.requestId;
    const ok = editor.takeFloatingDrop(request);
    const send = emitRef.current;
    if (send)
      void send("floating", EVENTS.floatingDropAck, { requestId: request.requestId, ok }).catch(
        () => undefined,
      );
  }, [floatingDropRequest, active, editor, emitRef]);
}
