// A card dragged by its handle across a board's columns: a preview follows the pointer once it
// has moved 5 px, the column under it is reported, the board's viewport and the column's list
// scroll near their edges, and the drop is reported after clean-up. Shared by the overview board,
// the stage board and the calendar (which reports days instead of columns).

export interface PointerDragOptions {
  event: PointerEvent | { pointerId: number; clientX: number; clientY: number; button: number };
  // The card element: its clone is the preview and its grab offset is kept.
  card: HTMLElement;
  // Where the targets lie; a target outside it does not count.
  board: HTMLElement;
  // The board's horizontal scroll viewport, when it has one.
  viewport?: HTMLElement | null;
  // The attribute that marks a target element and carries its id.
  targetAttribute?: string;
  // Element capturing the pointer: the document body unless given.
  captureOn?: HTMLElement;
  layerClass?: string;
  previewClass?: string;
  autoScroll?: boolean;
  onStart?: () => void;
  onTarget?: (id: string | null) => void;
  onDrop?: (id: string | null) => void;
  onEnd?: () => void;
}

const THRESHOLD = 5;
const EDGE = 48;

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), Math.max(low, high));
}

// The card's copy in the preview: no selection, busy or id marks, and nothing in it focusable.
export function previewClone(card: HTMLElement): HTMLElement {
  const clone = card.cloneNode(true) as HTMLElement;
  clone.classList.remove("is-selected", "is-busy");
  clone.removeAttribute("data-task-id");
  for (const element of [clone, ...Array.from(clone.querySelectorAll<HTMLElement>("*"))]) {
    element.removeAttribute("id");
    if (element.matches("a, button, input, select, textarea, [tabindex]"))
      element.setAttribute("tabindex", "-1");
  }
  return clone;
}

// Speed factor of an edge zone: 0 at its inner edge, 1 at the viewport's edge.
export function edgeFactor(position: number, start: number, end: number, zone: number): number {
  if (zone <= 0) return 0;
  if (position < start + zone) return -Math.min(1, (start + zone - position) / zone);
  if (position > end - zone) return Math.min(1, (position - (end - zone)) / zone);
  return 0;
}

export class BoardPointerDrag {
  private started = false;
  private finished = false;
  private layer: HTMLElement | null = null;
  private preview: HTMLElement | null = null;
  private frame = 0;
  private lastFrame = 0;
  private x: number;
  private y: number;
  private readonly startX: number;
  private readonly startY: number;
  private readonly offsetX: number;
  private readonly offsetY: number;
  private readonly width: number;
  private target: string | null = null;
  private readonly capture: HTMLElement;
  private readonly pointerId: number;
  private readonly attribute: string;

  constructor(private readonly options: PointerDragOptions) {
    const { event, card } = options;
    this.pointerId = event.pointerId;
    this.x = this.startX = event.clientX;
    this.y = this.startY = event.clientY;
    const box = card.getBoundingClientRect();
    this.offsetX = event.clientX - box.left;
    this.offsetY = event.clientY - box.top;
    this.width = box.width;
    this.attribute = options.targetAttribute ?? "data-overview-column";
    this.capture = options.captureOn ?? document.body;
    try {
      this.capture.setPointerCapture?.(this.pointerId);
    } catch {
      // A pointer that is no longer active cannot be captured; the document listeners still hear it.
    }
    document.addEventListener("pointermove", this.onMove, { passive: false });
    document.addEventListener("pointerup", this.onUp);
    document.addEventListener("pointercancel", this.cancel);
    this.capture.addEventListener("lostpointercapture", this.onLostCapture);
    document.addEventListener("keydown", this.onKey, true);
    window.addEventListener("blur", this.cancel);
  }

  get running(): boolean {
    return !this.finished;
  }

  get dragging(): boolean {
    return this.started && !this.finished;
  }

  private onMove = (event: PointerEvent) => {
    if (event.pointerId !== this.pointerId) return;
    if (event.buttons === 0) {
      this.cancel();
      return;
    }
    event.preventDefault();
    this.x = event.clientX;
    this.y = event.clientY;
    if (!this.started) {
      if (Math.hypot(this.x - this.startX, this.y - this.startY) < THRESHOLD) return;
      this.begin();
    }
    this.place();
    this.report();
  };

  private onUp = (event: PointerEvent) => {
    if (event.pointerId !== this.pointerId) return;
    const target = this.started ? this.targetAt(event.clientX, event.clientY) : null;
    const began = this.started;
    this.cleanUp();
    if (began) this.options.onDrop?.(target);
  };

  private onLostCapture = (event: PointerEvent) => {
    if (event.pointerId === this.pointerId) this.cancel();
  };

  private onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    this.cancel();
  };

  cancel = () => {
    this.cleanUp();
  };

  private begin() {
    this.started = true;
    const layer = document.createElement("div");
    layer.className = this.options.layerClass ?? "larkwell-portal overview-drag-layer";
    layer.setAttribute("aria-hidden", "true");
    layer.inert = true;
    const preview = document.createElement("div");
    preview.className = this.options.previewClass ?? "workspace-overview overview-drag-preview";
    preview.style.width = `${this.width}px`;
    const shell = document.createElement("div");
    shell.className = "overview-card-shell";
    shell.appendChild(previewClone(this.options.card));
    preview.appendChild(shell);
    layer.appendChild(preview);
    document.body.appendChild(layer);
    this.layer = layer;
    this.preview = preview;
    this.options.onStart?.();
    if (this.options.autoScroll !== false && typeof requestAnimationFrame === "function") {
      this.lastFrame = 0;
      this.frame = requestAnimationFrame(this.tick);
    }
  }

  private place() {
    const preview = this.preview;
    if (!preview) return;
    const w = preview.offsetWidth || this.width;
    const h = preview.offsetHeight;
    const left = clamp(this.x - this.offsetX, 8, window.innerWidth - w - 8);
    const top = clamp(this.y - this.offsetY, 8, window.innerHeight - h - 8);
    preview.style.transform = `translate(${Math.round(left)}px, ${Math.round(top)}px)`;
  }

  private targetAt(x: number, y: number): string | null {
    const hit = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
    const element = hit?.closest<HTMLElement>(`[${this.attribute}]`) ?? null;
    if (!element || !this.options.board.contains(element)) return null;
    return element.getAttribute(this.attribute);
  }

  private report() {
    const target = this.targetAt(this.x, this.y);
    this.target = target;
    this.options.onTarget?.(target);
  }

  private tick = (time: number) => {
    if (this.finished) return;
    const step = this.lastFrame === 0 ? 16 : Math.min(32, time - this.lastFrame);
    this.lastFrame = time;
    if (!this.options.card.isConnected) {
      this.cancel();
      return;
    }
    const viewport = this.options.viewport;
    if (viewport) {
      const box = viewport.getBoundingClientRect();
      if (this.y >= box.top && this.y <= box.bottom && this.x >= box.left && this.x <= box.right) {
        const factor = edgeFactor(this.x, box.left, box.right, Math.min(EDGE, box.width / 2));
        const room =
          factor < 0
            ? viewport.scrollLeft > 0
            : viewport.scrollLeft + viewport.clientWidth < viewport.scrollWidth;
        if (factor !== 0 && room) viewport.scrollLeft += factor * step * 0.7;
      }
    }
    if (this.target !== null) {
      const column = this.options.board.querySelector<HTMLElement>(
        `[${this.attribute}="${CSS.escape(this.target)}"]`,
      );
      const list = column?.querySelector<HTMLElement>(".overview-column-list");
      if (list) {
        const box = list.getBoundingClientRect();
        if (this.x >= box.left && this.x <= box.right) {
          const factor = edgeFactor(this.y, box.top, box.bottom, EDGE);
          const room =
            factor < 0 ? list.scrollTop > 0 : list.scrollTop + list.clientHeight < list.scrollHeight;
          if (factor !== 0 && room) list.scrollTop += factor * step * 0.7;
        }
      }
    }
    this.frame = requestAnimationFrame(this.tick);
  };

  private cleanUp() {
    if (this.finished) return;
    this.finished = true;
    if (this.frame !== 0 && typeof cancelAnimationFrame === "function") cancelAnimationFrame(this.frame);
    document.removeEventListener("pointermove", this.onMove);
    document.removeEventListener("pointerup", this.onUp);
    document.removeEventListener("pointercancel", this.cancel);
    this.capture.removeEventListener("lostpointercapture", this.onLostCapture);
    document.removeEventListener("keydown", this.onKey, true);
    window.removeEventListener("blur", this.cancel);
    try {
      if (this.capture.hasPointerCapture?.(this.pointerId))
        this.capture.releasePointerCapture(this.pointerId);
    } catch {
      // Already released.
    }
    this.layer?.remove();
    this.layer = null;
    this.preview = null;
    this.options.onEnd?.();
  }
}
