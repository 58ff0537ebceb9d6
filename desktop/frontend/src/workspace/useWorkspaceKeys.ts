import { useEffect, type RefObject } from "react";
import type { useEditorHost } from "../editor/useEditorHost";
import type { TaskDataCore } from "../tasks/taskData";
import type { useTaskDialogs } from "./page/taskDialogs";
import { workspaceKey, workspacePaste } from "./workspaceController";

// The document-wide input the workspace answers while it is the active view: its shortcuts,
// pastes outside the text fields, and file drags that the web view must never open itself. What each
// key and paste does is workspaceKey's and workspacePaste's; this carries it out.

export interface WorkspaceKeysInput {
  active: boolean;
  core: TaskDataCore;
  editor: ReturnType<typeof useEditorHost>;
  dialogs: ReturnType<typeof useTaskDialogs>;
  deleteTaskId: string | null;
  closeDeleteConfirm: () => void;
  searchOpen: boolean;
  searchText: string;
  searchInputRef: RefObject<HTMLInputElement | null>;
  openSearch: () => void;
  closeSearch: () => void;
  smartArrangeAvailable: boolean;
}

export function useWorkspaceKeys(input: WorkspaceKeysInput): void {
  const {
    active,
    core,
    editor,
    dialogs,
    deleteTaskId,
    closeDeleteConfirm,
    searchOpen,
    searchText,
    searchInputRef,
    openSearch,
    closeSearch,
    smartArrangeAvailable,
  } = input;

  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const answer = workspaceKey(
        {
          key: event.key,
          ctrl: event.ctrlKey,
          meta: event.metaKey,
          alt: event.altKey,
          shift: event.shiftKey,
          repeat: event.repeat,
          composing: event.isComposing || event.keyCode === 229,
        },
        {
          editorOpen: editor.open,
          deleteOpen: deleteTaskId !== null,
          dialogsOpen: dialogs.anyOpen(),
          searchOpen,
          searchText,
        },
      );
      if (answer === null) return;
      event.preventDefault();
      if (answer === "open-search") openSearch();
      else if (answer === "new-task") editor.openNew();
      else if (answer === "close-delete") closeDeleteConfirm();
      else if (answer === "close-editor") editor.close();
      else if (answer === "close-search") {
        closeSearch();
        searchInputRef.current?.blur();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [
    active,
    searchOpen,
    searchText,
    openSearch,
    closeSearch,
    editor,
    deleteTaskId,
    closeDeleteConfirm,
    dialogs,
    searchInputRef,
  ]);

  // A paste outside a text field (or of a file anywhere) goes to the draft: as an attachment into
  // a draft the user has worked on, else through smart arrange when it is available.
  useEffect(() => {
    if (!active) return;
    const onPaste = (event: ClipboardEvent) => {
      if (event.defaultPrevented) return;
      const target = event.target as HTMLElement | null;
      const hasFile = Array.from(event.clipboardData?.items ?? []).some((item) => item.kind === "file");
      const intoField = !!target?.closest?.(
        "input, textarea, [contenteditable]:not([contenteditable=false])",
      );
      const s = core.getState();
      const busy =
        deleteTaskId !== null ||
        dialogs.anyOpen() ||
        s.saving ||
        s.recognizing ||
        s.addingAttachment ||
        editor.isAddingFiles();
      const answer = workspacePaste({
        intoField,
        hasFile,
        busy,
        draftKeepsPaste: editor.keepsPaste(),
        smartArrangeAvailable,
      });
      if (answer === "leave") return;
      event.preventDefault();
      if (answer === "swallow") return;
      if (answer === "into-draft") {
        void editor.pasteClipboard();
        return;
      }
      if (!editor.open && !editor.openNew()) return;
      if (answer === "arrange") window.setTimeout(() => void editor.smartArrange("clipboard"), 0);
      else void editor.pasteClipboard();
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [active, core, editor, deleteTaskId, dialogs, smartArrangeAvailable]);

  // A file dropped anywhere must never be opened by the web view itself.
  useEffect(() => {
    const cancel = (event: DragEvent) => {
      if (Array.from(event.dataTransfer?.types ?? []).includes("Files")) event.preventDefault();
    };
    document.addEventListener("dragover", cancel);
    document.addEventListener("drop", cancel);
    return () => {
      document.removeEventListener("dragover", cancel);
      document.removeEventListener("drop", cancel);
    };
  }, []);
}
