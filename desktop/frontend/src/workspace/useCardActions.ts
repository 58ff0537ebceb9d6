import { useCallback, type RefObject } from "react";
import type { TodoTask, WorkflowDefinition } from "../services/records";
import { userMessageOr } from "../services/userError";
import { monthDayText, parseTime } from "../shared/dates";
import type { AnchorRect } from "../date-dialog/DateDialog";
import type { CardActionId } from "../tasks/cardActions";
import type { TaskCardView } from "../tasks/cardView";
import type { TaskDataCore } from "../tasks/taskData";
import type { useEditorHost } from "../editor/useEditorHost";
import { placeOfTask, taskStageId } from "./page/pageRules";
import type { ChoosePage } from "./page/usePages";
import type { useTaskDialogs } from "./page/taskDialogs";
import type { ShowMessage } from "./page/useWorkspaceMessage";

// What the cards and the delete confirmation ask of the workspace, each ending in one message,
// and the completion messages with their undo.

export interface CardActionsInput {
  core: TaskDataCore;
  workflow: WorkflowDefinition;
  workflowLoaded: boolean;
  showMessage: ShowMessage;
  highlightTask: (id: string) => void;
  choosePage: ChoosePage;
  editorRef: RefObject<ReturnType<typeof useEditorHost>>;
  dialogsRef: RefObject<ReturnType<typeof useTaskDialogs>>;
  onOpenAttachment?: (path: string) => Promise<unknown>;
  deleteTaskId: string | null;
  setDeleteTaskId: (id: string | null) => void;
  live: RefObject<boolean>;
  // The status tabs' own labels and the scene's today word, for naming where a task went.
  tabLabels: unknown;
  todayWord: string;
}

export function useCardActions(input: CardActionsInput) {
  const { core, workflow, workflowLoaded, showMessage, highlightTask, choosePage, editorRef, dialogsRef } =
    input;
  const { onOpenAttachment, deleteTaskId, setDeleteTaskId, live, tabLabels, todayWord } = input;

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
      showMessage(
        "success",
        due === null ? "本次已完成，下一次任务已生成" : `本次已完成，下次为${monthDayText(due)}`,
        undo,
      );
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
      choosePage(task?.status === "in_progress" ? "in-progress" : "pending", {
        stageId: task ? taskStageId(task, workflow) : undefined,
      });
      highlightTask(id);
      showMessage("info", "已撤回完成，之前完成的步骤已保留");
      return { ok: true };
    },
    [core, showMessage, choosePage, highlightTask, workflow, dialogsRef],
  );
  const completionMessage = useCallback(
    (task: TodoTask) => {
      if (task.repeat) void repeatCompletionMessage(task);
      else
        showMessage("success", "任务已完成", {
          actionLabel: "撤回",
          onAction: () => void undoTaskCompletion(task.id),
        });
    },
    [repeatCompletionMessage, showMessage, undoTaskCompletion],
  );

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
      // The store puts a restored task back where its workflow stage stands; the words say where.
      else if (action === "restore") {
        const place = result.task
          ? placeOfTask(result.task, { workflow, workflowLoaded, labels: tabLabels, todayWord })
          : "未开始";
        showMessage("info", `已恢复到${place}`);
      } else if (
        (action === "complete" || action === "complete-now") &&
        result.task?.status === "completed" &&
        result.task.repeat
      ) {
        await repeatCompletionMessage(result.task);
      }
    },
    [core, workflow, workflowLoaded, showMessage, repeatCompletionMessage, tabLabels, todayWord],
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
  }, [core, deleteTaskId, showMessage, editorRef, setDeleteTaskId, live]);

  // The cards get stable callbacks: the editor and the dialogs are read through refs.
  const cardCallbacks = {
    onAction: useCallback(
      (card: TaskCardView, action: CardActionId) => void onAction(card, action),
      [onAction],
    ),
    onToggleUrgent,
    onToggleWaiting,
    onDelete: useCallback((card: TaskCardView) => setDeleteTaskId(card.id), [setDeleteTaskId]),
    onOpenAttachment: useCallback((path: string) => void openAttachment(path), [openAttachment]),
    onSelect: useCallback(
      (card: TaskCardView) => {
        const task = core.getTaskById(card.id);
        if (task) editorRef.current.openEdit(task);
      },
      [core, editorRef],
    ),
    onShowSteps: useCallback((card: TaskCardView) => dialogsRef.current.openTaskSteps(card.id), [dialogsRef]),
    onShowDue: useCallback(
      (card: TaskCardView, anchor: AnchorRect) => dialogsRef.current.openDate(card.id, "due", anchor),
      [dialogsRef],
    ),
    onShowReminder: useCallback(
      (card: TaskCardView, anchor: AnchorRect) => dialogsRef.current.openDate(card.id, "reminder", anchor),
      [dialogsRef],
    ),
    onDropAttachments: useCallback(
      (taskId: string, files: File[]) => dialogsRef.current.dropOnCard(taskId, files),
      [dialogsRef],
    ),
  };

  return {
    completionMessage,
    repeatCompletionMessage,
    undoTaskCompletion,
    openAttachment,
    confirmDelete,
    cardCallbacks,
  };
}
