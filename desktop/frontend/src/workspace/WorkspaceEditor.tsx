import { useEffect, useRef, type ReactNode } from "react";
import type { SmartFallback } from "../editor/recognition";
import type { SourceOption } from "../editor/SourcePicker";
import { TaskEditor } from "../editor/TaskEditor";
import type { useEditorHost } from "../editor/useEditorHost";
import type { AttachmentMeta } from "../services/records";
import type { CategoryOption } from "../tasks/categories";
import type { QuickDueSetting } from "../tasks/quickDue";
import type { TaskDataState } from "../tasks/taskData";
import type { useTaskDialogs } from "./page/taskDialogs";

// The task editor as the workspace shows it: in place of the page in the quick mode, or as a
// dialog over the list (the workbench, and the completed history).

export interface WorkspaceEditorProps {
  editor: ReturnType<typeof useEditorHost>;
  dialogs: ReturnType<typeof useTaskDialogs>;
  state: TaskDataState;
  overlay: boolean;
  attachmentMeta: Record<string, AttachmentMeta>;
  sources: SourceOption[];
  categories: CategoryOption[];
  quickDue: readonly QuickDueSetting[];
  smartArrangeAvailable: boolean;
  smartArrangeLabel?: string;
  smartArrangeFallback?: SmartFallback | null;
  onEnableSmartArrange?: () => void;
  openAttachment: (path: string) => Promise<void>;
  onNotice: (text: string) => void;
  onDelete: (id: string) => void;
}

export function WorkspaceEditor(props: WorkspaceEditorProps) {
  const { editor, dialogs, state, overlay, smartArrangeAvailable } = props;
  const smartStage = state.recognizing
    ? "processing"
    : editor.smartError
      ? "error"
      : editor.smartComplete
        ? "complete"
        : "idle";
  return (
    <TaskEditor
      key={editor.editingTaskId ?? "new"}
      variant={overlay ? "full" : "quick"}
      editing={editor.editingTaskId !== null}
      draft={editor.draft}
      originalDraft={editor.original?.draft ?? null}
      titleError={editor.titleError}
      saving={state.saving}
      addingAttachment={editor.addingFiles || state.addingAttachment}
      thumbnails={editor.thumbnails}
      attachmentMeta={props.attachmentMeta}
      sources={props.sources}
      categories={props.categories}
      quickDueOptions={props.quickDue}
      remindRequest={editor.remindRequest}
      reminderNextAt={editor.original?.task.reminderNextAt ?? null}
      smartStage={smartArrangeAvailable ? smartStage : "idle"}
      smartArrangeAvailable={smartArrangeAvailable}
      smartLabel={props.smartArrangeLabel || "智能整理完成"}
      smartRecognitionResult={editor.recognitionStage}
      smartRecognitionAttachmentCount={editor.recognizedCount}
      onStartSmartArrange={props.onEnableSmartArrange}
      onRetrySmartArrange={() => void editor.smartArrange("attachment")}
      onPasteScreenshot={() => void editor.smartArrange("clipboard")}
      onChange={editor.change}
      onSave={() => void editor.save()}
      onCancel={() => editor.close()}
      onAddAttachments={(files) => void editor.addFiles(files)}
      onRemoveAttachment={editor.removeAttachment}
      onOpenAttachment={(path) => void props.openAttachment(path)}
      onNotice={props.onNotice}
      onOpenSteps={() => dialogs.openDraftSteps()}
      onArchive={() => void editor.archive()}
      onDelete={() => {
        if (editor.editingTaskId !== null && !state.saving) props.onDelete(editor.editingTaskId);
      }}
    />
  );
}

const FOCUSABLE =
  "button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex='-1'])";

// The editor over the list: a dialog that takes the focus once it is drawn (on its title, where the
// editor itself has not put it already) and closes on an Escape pressed inside it.
export function EditorOverlay({
  editingTaskId,
  onClose,
  children,
}: {
  editingTaskId: string | null;
  onClose: () => void;
  children: ReactNode;
}) {
  const panelRef = useRef<HTMLElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const panel = panelRef.current;
      if (!panel || panel.contains(document.activeElement)) return;
      (
        panel.querySelector<HTMLElement>("#task-title") ?? panel.querySelector<HTMLElement>(FOCUSABLE)
      )?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [editingTaskId]);
  return (
    <div className="workspace-editor-overlay" role="presentation">
      <aside
        ref={panelRef}
        className="task-detail-panel inline-editor workspace-editor-overlay-panel"
        role="dialog"
        aria-label="任务编辑"
        onKeyDown={(event) => {
          // Only keys pressed inside the panel itself, not in its dialogs drawn elsewhere.
          if (event.key !== "Escape" || !event.currentTarget.contains(event.target as Node)) return;
          if (event.nativeEvent.isComposing || event.keyCode === 229 || event.defaultPrevented) return;
          event.preventDefault();
          event.stopPropagation();
          onClose();
        }}
      >
        {children}
      </aside>
    </div>
  );
}
