import type { TodoTask, WorkflowDefinition, WorkflowStage } from "../services/records";

// A task's place in the workflow: its stage, the step forward and the step back.

export const DEFAULT_WORKFLOW: WorkflowDefinition = {
  revision: 0,
  stages: [
    { id: "pending", name: "未开始", icon: "circle", hidden: false },
    { id: "progress", name: "进行中", icon: "dots", hidden: false },
    { id: "done", name: "已完成", icon: "circle", hidden: false },
  ],
};

export type AdvanceKind = "start" | "next" | "complete";

export interface WorkflowInfo {
  stageId: string;
  label: string;
  advanceKind: AdvanceKind;
  advanceLabel: string;
  advanceTitle: string;
  canUndo: boolean;
  undoLabel: string;
  undoTitle: string;
}

const ADVANCE_LABELS: Readonly<Record<AdvanceKind, string>> = {
  start: "开始",
  next: "下一步",
  complete: "完成",
};

export function baseStageId(status: string): string {
  if (status === "pending") return "pending";
  if (status === "completed") return "done";
  return "progress";
}

export function workflowInfo(
  task: Pick<TodoTask, "status" | "workflow" | "stepCompletion">,
  workflow: WorkflowDefinition = DEFAULT_WORKFLOW,
): WorkflowInfo {
  const stages: readonly WorkflowStage[] = Array.isArray(workflow?.stages)
    ? workflow.stages
    : DEFAULT_WORKFLOW.stages;
  const base = baseStageId(task.status);
  const currentId = task.workflow?.stageId ?? base;
  const at = stages.findIndex((stage) => stage.id === currentId);
  const current = at >= 0 ? stages[at] : stages.find((stage) => stage.id === base);
  const next = at >= 0 ? stages[at + 1] : stages.find((stage) => stage.id === "done");

  const history = task.workflow?.history;
  let previousId: string | null = null;
  if (Array.isArray(history) && history.length > 0) previousId = history[history.length - 1].stageId;
  else if (task.status === "completed")
    previousId = task.stepCompletion?.previousStatus === "in_progress" ? "progress" : "pending";
  else if (task.status === "in_progress" && currentId === "progress") previousId = "pending";
  const previous = previousId === null ? undefined : stages.find((stage) => stage.id === previousId);

  const advanceKind: AdvanceKind =
    task.status === "pending" ? "start" : next && next.id !== "done" ? "next" : "complete";
  const advanceLabel = ADVANCE_LABELS[advanceKind];
  const undoTitle = previous
    ? previous.id === "done"
      ? `恢复到${previous.name}`
      : `退回${previous.name}`
    : "暂无可返回状态";
  return {
    stageId: current ? current.id : base,
    label: current ? current.name : DEFAULT_WORKFLOW.stages.find((stage) => stage.id === base)!.name,
    advanceKind,
    advanceLabel,
    advanceTitle: next ? `${advanceLabel}：${next.name}` : advanceLabel,
    canUndo: task.status !== "pending" && previous !== undefined,
    undoLabel: "撤回",
    undoTitle,
  };
}
