import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import type { useEditorHost } from "../editor/useEditorHost";
import type { TaskDataState } from "../tasks/taskData";
import { storeRunning } from "./page/busyRules";
import type { useTaskDialogs } from "./page/taskDialogs";
import { EVENTS } from "../services/events";
import { firstViewShown } from "./firstViewNotice";

// What the workspace tells others: the shell hears, before paint, whether work runs and whether
// an editor is open; the floating window hears which task the editor shows, so that a drop
// there joins it, and when the first view has been painted.

const FRAME_WAIT_MS = 50;

export type EmitTo = (target: string, event: string, payload: unknown) => Promise<unknown>;

export interface ShellReportsInput {
  initialLoadSettled: boolean;
  state: TaskDataState;
  editor: ReturnType<typeof useEditorHost>;
  dialogs: ReturnType<typeof useTaskDialogs>;
  deleteTaskId: string | null;
  onBusyChange?: (busy: boolean) => void;
  onEditorOpenChange?: (open: boolean) => void;
  emitRef: RefObject<EmitTo | undefined>;
}

export function useShellReports(input: ShellReportsInput): void {
  const {
    initialLoadSettled,
    state,
    editor,
    dialogs,
    deleteTaskId,
    onBusyChange,
    onEditorOpenChange,
    emitRef,
  } = input;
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

  useEffect(() => {
    if (!initialLoadSettled) return;
    // After the paint; a hidden window draws no frames, so a short timer stands in for one.
    const timer = setTimeout(firstViewShown, FRAME_WAIT_MS);
    const frame =
      typeof requestAnimationFrame === "function"
        ? requestAnimationFrame(() => setTimeout(firstViewShown, 0))
        : null;
    return () => {
      clearTimeout(timer);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [initialLoadSettled]);

  const sentEditorTask = useRef<string | null>(null);
  const editorTask = editor.open ? editor.editingTaskId : null;
  const running = storeRunning(state);
  useEffect(() => {
    if (running || editorTask === sentEditorTask.current) return;
    sentEditorTask.current = editorTask;
    const send = emitRef.current;
    if (send) void send("floating", EVENTS.editorTask, { taskId: editorTask }).catch(() => undefined);
  }, [editorTask, running, emitRef]);
}
