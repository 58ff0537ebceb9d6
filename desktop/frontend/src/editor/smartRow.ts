// What the editor's smart-arrange row shows and does for each stage of a recognition.
import type { RecognitionStage } from "./recognition";

export type SmartStage = "idle" | "processing" | "complete" | "error";

export interface SmartRowInput {
  editing: boolean;
  stage: SmartStage;
  available: boolean;
  label?: string;
  result: RecognitionStage | null;
  count: number;
  macos: boolean;
}

export type SmartRowView =
  | { kind: "hint"; text: string }
  | { kind: "status"; text: string }
  | {
      kind: "button";
      text: string;
      icon: "spin" | "success" | "info" | "sparkle";
      tone: "is-on" | "is-status" | "is-error" | null;
      keys: string[] | null;
      shortcut: string | null;
      action: "start" | "retry" | "paste";
    };

export function resultText(result: RecognitionStage | null, count: number, label = "智能整理完成"): string {
  const suffix = count > 0 ? ` · ${count}附件` : "";
  switch (result) {
    case "failure":
      return "整理未完成";
    case "task":
      return `已完成整理${suffix}`;
    case "content":
      return `已读取但未识别出待办${suffix}`;
    case "attachment":
      return count > 0 ? `已添加${suffix}` : "未读取到可整理的内容";
    default:
      return `${label}${suffix}`;
  }
}

export function smartRowView({
  editing,
  stage,
  available,
  label,
  result,
  count,
  macos,
}: SmartRowInput): SmartRowView {
  if (editing) return { kind: "hint", text: "粘贴内容将补充添加到附件" };
  if (stage === "complete" && result === "task")
    return { kind: "status", text: resultText(result, count, label) };
  let text: string;
  if (stage === "processing") text = "正在整理…";
  else if (stage === "error") text = "整理未完成，稍后可重试";
  else if (stage === "complete") text = `${resultText(result, count, label)}，重试整理`;
  else text = available ? "从剪贴板智能整理" : "开启智能整理";
  const complete = stage === "complete";
  const icon = stage === "processing" ? "spin" : complete ? "info" : "sparkle";
  const tone =
    stage === "processing" ? "is-on" : complete ? "is-status" : stage === "error" ? "is-error" : null;
  let action: "start" | "retry" | "paste";
  if (!available) action = "start";
  else if (stage === "error" || complete) action = "retry";
  else action = "paste";
  return {
    kind: "button",
    text,
    icon,
    tone,
    keys: complete ? null : [macos ? "⌘" : "Ctrl", "V"],
    shortcut: complete ? null : macos ? "Meta+V" : "Control+V",
    action,
  };
}
