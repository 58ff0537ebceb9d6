import type { TodoDraft } from "../services/records";

// What the main shell hands to the workspace: its one message and the requests that reach the
// window from the back end and the other windows.

export interface SystemMessage {
  tone: "error" | "notice" | "success" | "hint";
  text: string;
  persistent?: boolean;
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
