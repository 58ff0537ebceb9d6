import { useEffect, type RefObject } from "react";
import type { useEditorHost } from "../editor/useEditorHost";
import type { TaskDataCore } from "../tasks/taskData";
import type { useTaskDialogs } from "./page/taskDialogs";

// The document-wide input the workspace answers while it is the active view: its shortcuts,
// pastes outside the text fields, and file drags that the web view must never open itself.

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

  const dialogOpen = deleteTaskId !== null || dialogs.anyOpen();
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing || event.keyCode === 229) return;
      if (
        (event.ctrlKey || event.metaKey) &&
        !event.altKey &&
        !event.shiftKey &&
        event.key.toLowerCase() === "f"
      ) {
        if (editor.open || dialogOpen) return;
        event.preventDefault();
        openSearch();
        return;
      }
      if (
        event.ctrlKey &&
        !event.metaKey &&
        !event.altKey &&
        !event.shiftKey &&
        event.key.toLowerCase() === "n"
      ) {
        event.preventDefault();
        if (!editor.open && !dialogOpen) editor.openNew();
        return;
      }
      if (event.key === "Escape" && !event.repeat && (editor.open || deleteTaskId !== null)) {
        event.preventDefault();
        if (deleteTaskId !== null) closeDeleteConfirm();
        else if (!dialogs.anyOpen()) editor.close();
        return;
      }
      if (event.key === "Escape" && searchOpen && !dialogOpen) {
        event.preventDefault();
        if (searchText === "") {
          closeSearch();
          searchInputRef.current?.blur();
        }
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [
    active,
    dialogOpen,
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
      const editable = !!target?.closest?.("input, textarea, [contenteditable]:not([contenteditable=false])");
      if (editable && !hasFile) return;
      event.preventDefault();
      const s = core.getState();
      if (
        deleteTaskId !== null ||
        dialogs.anyOpen() ||
        s.saving ||
        s.recognizing ||
        s.addingAttachment ||
        editor.isAddingFiles()
      )
        return;
      if (editor.keepsPaste()) {
        void editor.pasteClipboard();
        return;
      }
      if (!editor.open && !editor.openNew()) return;
      if (smartArrangeAvailable) window.setTimeout(() => void editor.smartArrange("clipboard"), 0);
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
