import { useCallback, useEffect, useRef, useState } from "react";
import type { MessageRecord } from "../../controls/messageText";
import { installScrollFade } from "../../tasks/TaskList";

// The workspace's one message, and whether the workspace is still mounted (late answers of
// commands are dropped once it is not).

export type WorkspaceTone = "error" | "info" | "success" | "neutral" | "hint";
export type WorkspaceMessage = MessageRecord & { tone: WorkspaceTone };
export type MessageExtra = Pick<MessageRecord, "actionLabel" | "onAction">;
export type ShowMessage = (tone: WorkspaceTone, text: string, extra?: MessageExtra) => void;

export function useWorkspaceMessage() {
  const [message, setMessage] = useState<WorkspaceMessage | null>(null);
  const live = useRef(true);
  useEffect(() => {
    installScrollFade();
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const showMessage: ShowMessage = useCallback((tone, text, extra = {}) => {
    if (live.current) setMessage({ ...extra, tone, text });
  }, []);
  const clearMessage = useCallback(() => setMessage(null), []);

  return { message, showMessage, clearMessage, live };
}
