import { useEffect, useRef, useState, type DragEvent, type RefObject } from "react";
import { dropRoute, type DropRoute } from "../attachments/intake";
import type { useEditorHost } from "../editor/useEditorHost";
import type { TaskDataState } from "../tasks/taskData";
import { storeRunning } from "./page/busyRules";
import type { useTaskDialogs } from "./page/taskDialogs";

// Files dragged over the main panel: to the open draft, or into a new task over the list header
// (and anywhere above its lower edge); the cards and the editor take their own drops.

export interface PanelDropInput {
  active: boolean;
  state: TaskDataState;
  editor: ReturnType<typeof useEditorHost>;
  editorRef: RefObject<ReturnType<typeof useEditorHost>>;
  dialogs: ReturnType<typeof useTaskDialogs>;
  deleteTaskId: string | null;
}

export function usePanelDrop({ active, state, editor, editorRef, dialogs, deleteTaskId }: PanelDropInput) {
  const surfaceRef = useRef<HTMLDivElement>(null);
  const [dropTarget, setDropTarget] = useState<"new" | "draft" | null>(null);
  const dropping = useRef(false);
  const dropBlocked =
    !active ||
    storeRunning(state) ||
    editor.addingFiles ||
    dialogs.cardDropTaskIds.length > 0 ||
    deleteTaskId !== null ||
    dialogs.anyOpen();
  const blockedRef = useRef(dropBlocked);
  blockedRef.current = dropBlocked;
  useEffect(() => {
    if (dropBlocked) setDropTarget(null);
  }, [dropBlocked]);
  useEffect(() => {
    const clear = () => setDropTarget(null);
    window.addEventListener("dragend", clear);
    window.addEventListener("blur", clear);
    return () => {
      window.removeEventListener("dragend", clear);
      window.removeEventListener("blur", clear);
    };
  }, []);

  const routeOf = (event: DragEvent): DropRoute | null => {
    if (!Array.from(event.dataTransfer?.types ?? []).includes("Files")) return null;
    const surface = surfaceRef.current;
    const target = event.target as Element | null;
    const zone = surface?.querySelector<HTMLElement>("[data-new-task-drop-zone]");
    const panel = surface?.getBoundingClientRect();
    const zoneBox = zone?.getBoundingClientRect();
    return dropRoute({
      insidePanel: !!surface && !!target && surface.contains(target),
      editorOpen: editorRef.current.open,
      insideEditor: !!target?.closest?.(".add-page"),
      onCard: !!target?.closest?.("[data-task-id]"),
      onNewZone: !!target?.closest?.("[data-new-task-drop-zone]"),
      pointerY: event.clientY,
      panelTop: panel?.top ?? 0,
      panelBottom: panel?.bottom ?? 0,
      zone: zoneBox ? { height: zoneBox.height, width: zoneBox.width, bottom: zoneBox.bottom } : null,
    });
  };
  const blockedNow = () =>
    blockedRef.current || dropping.current || !!document.querySelector(".date-dialog-mask");
  const onDrag = (event: DragEvent) => {
    const route = routeOf(event);
    if (route === null || route === "card" || route === "editor" || route === "ignore") {
      if (route !== null) setDropTarget(null);
      return;
    }
    event.preventDefault();
    const blocked = blockedNow();
    event.dataTransfer.dropEffect = route === "inactive" || blocked ? "none" : "copy";
    setDropTarget(blocked || route === "inactive" ? null : route);
  };
  const onLeave = (event: DragEvent) => {
    const to = event.relatedTarget as Node | null;
    if (!to || !surfaceRef.current?.contains(to)) setDropTarget(null);
  };
  const onDrop = (event: DragEvent) => {
    const route = routeOf(event);
    if (route === null || route === "card" || route === "editor" || route === "ignore") return;
    event.preventDefault();
    setDropTarget(null);
    if (route === "inactive" || blockedNow()) return;
    const files = Array.from(event.dataTransfer.files ?? []);
    if (files.length === 0) return;
    dropping.current = true;
    void (async () => {
      try {
        if (route === "new" && !editorRef.current.open && !editorRef.current.openNew()) return;
        await editorRef.current.addFiles(files);
      } finally {
        dropping.current = false;
      }
    })();
  };

  return {
    surfaceRef,
    dropTarget,
    surfaceHandlers: {
      onDragEnterCapture: onDrag,
      onDragOverCapture: onDrag,
      onDragLeaveCapture: onLeave,
      onDropCapture: onDrop,
    },
  };
}
