import { useEffect, useState, useSyncExternalStore } from "react";
import { EditorController, type EditorHostOptions } from "./editorController";

// The task editor of a workspace: its controller, made once and handed each render's options, and
// the state it draws, with the controller's steps beside it.
export function useEditorHost(options: EditorHostOptions) {
  const [controller] = useState(() => new EditorController(options));
  controller.setOptions(options);
  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  // Each draft's pictures, once it is open and whenever its attachments or thumbnails change.
  useEffect(
    () => controller.fetchThumbnails(),
    [controller, state.open, state.draft.attachmentPaths, state.thumbnails],
  );
  return {
    ...state,
    openNew: controller.openNew,
    openEdit: controller.openEdit,
    change: controller.change,
    close: controller.close,
    save: controller.save,
    archive: controller.archive,
    addFiles: controller.addFiles,
    appendPaths: controller.appendPaths,
    pasteClipboard: controller.pasteClipboard,
    smartArrange: controller.smartArrange,
    takeShortcutResult: controller.takeShortcutResult,
    takeFloatingDrop: controller.takeFloatingDrop,
    removeAttachment: controller.removeAttachment,
    keepsPaste: controller.keepsPaste,
    isAddingFiles: controller.isAddingFiles,
    setDraftSteps: controller.setDraftSteps,
  };
}
