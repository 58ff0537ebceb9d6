// Elements that carry the drag-region attribute move the window when pressed with the primary
// button, as a native title bar does. A control inside such an element keeps its own press.

export const DRAG_REGION = "data-larkwell-drag-region";

export function installDragRegions(target: Document, startDragging: () => Promise<unknown>): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.defaultPrevented) return;
    const element = event.target instanceof Element ? event.target : null;
    const region = element?.closest(`[${DRAG_REGION}]`);
    if (!region || element?.closest("button, input, textarea, select, a, [role=button]")) return;
    event.preventDefault();
    void startDragging().catch(() => undefined);
  };
  target.addEventListener("mousedown", onMouseDown);
  return () => target.removeEventListener("mousedown", onMouseDown);
}
