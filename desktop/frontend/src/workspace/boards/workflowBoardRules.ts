import { localMidnight, parseTime } from "../../shared/dates";
import { readJson, safeStorage, writeJson } from "../../shared/storage";
import type { WorkflowDefinition } from "../../services/records";
import type { TaskCardView } from "../../tasks/cardView";
import { DEFAULT_WORKFLOW } from "../../tasks/workflowInfo";
import { taskStageId } from "../page/pageRules";

// The stage board that replaces the status board when the user defined a workflow of their own,
// and the stage columns hidden on this machine.

export const HIDDEN_STAGES_KEY = "larkwell.workflow-hidden-columns.v1";

// Custom: other than exactly the three built-in stages with their ids and names.
export function isCustomWorkflow(workflow: WorkflowDefinition): boolean {
  const stages = Array.isArray(workflow?.stages) ? workflow.stages : [];
  if (stages.length !== DEFAULT_WORKFLOW.stages.length) return true;
  return stages.some(
    (stage, i) =>
      stage.id !== DEFAULT_WORKFLOW.stages[i].id || stage.name !== DEFAULT_WORKFLOW.stages[i].name,
  );
}

export function normaliseHiddenStages(raw: unknown): string[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter((id): id is string => typeof id === "string" && id.length <= 80).slice(0, 20);
}

export function readHiddenStages(storage: Storage | null = safeStorage()): string[] {
  return normaliseHiddenStages(readJson(storage, HIDDEN_STAGES_KEY));
}

export function writeHiddenStages(ids: readonly string[], storage: Storage | null = safeStorage()): void {
  writeJson(storage, HIDDEN_STAGES_KEY, ids);
}

// The shown stages in order; when every stage is hidden, the first one is shown again.
export function shownStages(workflow: WorkflowDefinition, hidden: readonly string[]) {
  const shown = workflow.stages.filter((stage) => !hidden.includes(stage.id));
  return shown.length > 0 || workflow.stages.length === 0 ? shown : [workflow.stages[0]];
}

// The effective hidden list: a list that hides every stage leaves the first one shown.
export function effectiveHidden(workflow: WorkflowDefinition, hidden: readonly string[]): string[] {
  const shown = shownStages(workflow, hidden);
  return hidden.filter((id) => !shown.some((stage) => stage.id === id));
}

export function toggledHidden(
  workflow: WorkflowDefinition,
  hidden: readonly string[],
  stageId: string,
): string[] {
  const current = effectiveHidden(workflow, hidden);
  if (current.includes(stageId)) return current.filter((id) => id !== stageId);
  // The last shown stage stays.
  if (shownStages(workflow, current).length <= 1) return current;
  return [...current, stageId];
}

// A card goes to its stage's column unless it is archived or was completed on another day.
export function groupStageColumns<T extends Pick<TaskCardView, "status" | "completedAt" | "task">>(
  cards: readonly T[],
  workflow: WorkflowDefinition,
  hidden: readonly string[],
  now: number,
): Map<string, T[]> {
  const columns = new Map<string, T[]>(shownStages(workflow, hidden).map((stage) => [stage.id, []]));
  for (const card of cards) {
    if (card.status === "stopped") continue;
    if (card.status === "completed") {
      const at = parseTime(card.completedAt);
      if (at === null || localMidnight(at) !== localMidnight(now)) continue;
    }
    columns.get(taskStageId(card.task, workflow))?.push(card);
  }
  return columns;
}

// The stage the arrow keys move a card to: the neighbour column, or null at either end.
export function neighbourStage(columns: readonly string[], from: string, step: -1 | 1): string | null {
  const at = columns.indexOf(from);
  if (at < 0) return null;
  return columns[at + step] ?? null;
}
