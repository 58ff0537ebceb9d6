import type { WorkflowStage, WorkflowStageIcon } from "../services/records";

// The rules the workflow stages keep, shared by every view that edits them: the names, the moves
// of the stages between the fixed first and last one, and the grid of icon choices.

export const MAX_STAGES = 20;
export const STAGE_NAME_MAX = 16;

export const STAGE_ICON_CHOICES: readonly { id: WorkflowStageIcon; label: string }[] = [
  { id: "dots", label: "圆点" },
  { id: "clock", label: "时钟" },
  { id: "circle-alert", label: "圆圈警示" },
  { id: "circle-plus", label: "圆圈加号" },
  { id: "circle-question", label: "圆圈问号" },
  { id: "circle-star", label: "圆圈星星" },
  { id: "hourglass", label: "沙漏" },
  { id: "flag", label: "旗帜" },
  { id: "star", label: "星标" },
];

export function stageNameError(names: readonly string[]): string | null {
  const trimmed = names.map((name) => name.trim());
  if (trimmed.some((name) => name === "" || [...name].length > STAGE_NAME_MAX))
    return "状态名称不能为空，最多16个字";
  if (new Set(trimmed).size !== trimmed.length) return "状态名称不能重复";
  return null;
}

// A move between two positions of the stage list; the first and the last stage never move, and a
// move that changes nothing is no move (null).
export function moveStage<T>(stages: readonly T[], from: number, to: number): T[] | null {
  const last = stages.length - 2;
  if (from === to || from < 1 || to < 1 || from > last || to > last) return null;
  const next = [...stages];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// Keyboard movement in the three-column grid of icon choices, wrapping around.
export function iconGridMove(key: string, index: number, count = STAGE_ICON_CHOICES.length): number | null {
  const wrap = (n: number) => ((n % count) + count) % count;
  switch (key) {
    case "Home":
      return 0;
    case "End":
      return count - 1;
    case "ArrowLeft":
      return wrap(index - 1);
    case "ArrowRight":
      return wrap(index + 1);
    case "ArrowUp":
      return wrap(index - 3);
    case "ArrowDown":
      return wrap(index + 3);
    default:
      return null;
  }
}

// Only `progress` among the middle stages may stay hidden; every other stage is sent as shown.
// The fixed first and last stage are drawn with their own icons and carry none: the workflow
// rules refuse an icon on them.
export function stagesToSend(stages: readonly WorkflowStage[]): WorkflowStage[] {
  return stages.map((stage) => {
    const { icon, ...rest } = stage;
    if (stage.id === "pending" || stage.id === "done") return { ...rest, hidden: false };
    return { ...rest, icon: icon ?? "dots", hidden: stage.id === "progress" ? stage.hidden === true : false };
  });
}
