import type { FaceId } from "../mascot/faces";
import type { SpeechPurpose } from "../mascot/speech";
import { userMessageOr } from "../services/userError";
import {
  ACK_WAIT_MS,
  ARRANGE_WAIT_MS,
  arrangeReady,
  DRAG_STALE_MS,
  dropPlan,
  dropRequest,
  FILE_OUTCOME,
  HOVER_LINE_MS,
  pictureOutcome,
  PROGRESS_MS,
  readDropped,
  RECEIPT_GAP_MS,
  RECEIPT_MS,
  receiptLine,
  requestIdBase,
  RESULT_LINES,
  RESULT_MS,
  resultFace,
  SLIDE_OUT_MS,
  type ArrangeState,
  type DroppedFile,
  type FloatingDropRequest,
  type Recognition,
} from "./drops";

// The drops on the ball, one item after another: receipts, recognition of pictures, and the
// hand-over to the main window with its acknowledgement.

export interface DropDeps {
  enabled(): boolean;
  dockedHidden(): boolean;
  bubbleShown(): boolean;
  closeOverlays(): void;
  face(face: FaceId | null): void;
  say(text: string, ms: number, purpose: SpeechPurpose): void;
  unsayProgress(): void;
  setDropping(on: boolean): void;
  smartArrangeState(): Promise<ArrangeState | null>;
  recognize(id: string): Promise<unknown>;
  openMain(): Promise<unknown>;
  showError(text: string): void;
  // Subscribes to the acknowledgements; resolves once subscribed.
  listenAcks(handler: (payload: unknown) => void): Promise<() => void>;
  emitDrop(request: FloatingDropRequest): Promise<unknown>;
  sleep(ms: number): Promise<void>;
  timers: { set(fn: () => void, ms: number): unknown; clear(h: unknown): void };
  // What a drop waits for before it is taken: the window's first read of its settings, which also
  // waits for the main window's first view. The back end has stored a drop's files by the time
  // it arrives; taken before then, it would be judged by settings not yet read, and handed to a
  // main window not yet listening, and the files would stay with nothing that refers to them.
  ready?: Promise<unknown>;
}

export class DropQueue {
  private hovering = false;
  private staleTimer: unknown = null;
  private processing = false;
  private queue: string[] = [];
  private records = new Map<string, DroppedFile>();
  private receipt: { text: string; error: boolean } | null = null;
  private nextId: number;
  // Drops that came before the window was ready for them, in order.
  private waiting: unknown[] = [];
  private ready: Promise<unknown> | null;
  editorTask: string | null = null;

  constructor(
    private readonly d: DropDeps,
    random: () => number = Math.random,
  ) {
    this.nextId = requestIdBase(random);
    this.ready = d.ready ?? null;
  }

  get busy(): boolean {
    return this.hovering || this.processing;
  }

  get isHovering(): boolean {
    return this.hovering;
  }

  // A drag over the ball began or goes on (`enter`/`over` of the back end or of the web view).
  dragOver(): void {
    if (!this.d.enabled()) return;
    if (!this.hovering) {
      this.hovering = true;
      this.d.face("04");
      this.d.setDropping(true);
      if (!this.processing) this.d.say("让我试试", HOVER_LINE_MS, "interaction");
    }
    this.restartStale();
  }

  private restartStale(): void {
    if (this.staleTimer !== null) this.d.timers.clear(this.staleTimer);
    this.staleTimer = this.d.timers.set(() => {
      this.staleTimer = null;
      this.endHover();
    }, DRAG_STALE_MS);
  }

  // `drop` ends the hover but lets the staleness timer run; `leave` ends it at once.
  dragEnd(phase: "drop" | "leave"): void {
    if (phase === "leave" && this.staleTimer !== null) {
      this.d.timers.clear(this.staleTimer);
      this.staleTimer = null;
    }
    this.endHover();
  }

  private endHover(): void {
    if (!this.hovering) return;
    this.hovering = false;
    if (!this.processing) this.idleMarks();
  }

  private idleMarks(): void {
    if (this.hovering || this.d.bubbleShown()) return;
    this.d.setDropping(false);
    this.d.face(null);
  }

  // `larkwell-floating-dropped`.
  received(payload: unknown): void {
    if (this.ready) {
      this.waiting.push(payload);
      if (this.waiting.length === 1)
        void this.ready
          .then(undefined, () => undefined)
          .then(() => {
            this.ready = null;
            const waiting = this.waiting;
            this.waiting = [];
            for (const held of waiting) this.take(held);
          });
      return;
    }
    this.take(payload);
  }

  private take(payload: unknown): void {
    if (!this.d.enabled()) return;
    const event = readDropped(payload);
    const plan = dropPlan(event.files.map((f) => f.path));
    if (plan.items.length === 0) return;
    this.dragEnd("leave");
    this.d.closeOverlays();
    for (const f of event.files) this.records.set(f.path.trim(), f);
    const taken = plan.items.map((p) => this.records.get(p)).filter((f): f is DroppedFile => !!f);
    this.receipt = receiptLine(plan, event.extra, taken);
    this.queue.push(...plan.items);
    void this.run();
  }

  private async run(): Promise<void> {
    if (this.processing) return;
    this.processing = true;
    try {
      while (this.queue.length > 0) {
        const path = this.queue.shift()!;
        this.d.setDropping(true);
        if (this.d.dockedHidden()) await this.d.sleep(SLIDE_OUT_MS);
        try {
          await this.process(path);
        } catch {
          this.d.face("19");
          this.d.say("没记下来", RESULT_MS, "error");
        }
      }
    } finally {
      this.processing = false;
      this.idleMarks();
    }
  }

  private async process(path: string): Promise<void> {
    const record = this.records.get(path);
    this.records.delete(path);
    if (!record || record.error || !record.id) {
      this.d.face("19");
      this.d.say("文件接收失败", RESULT_MS, "error");
      return;
    }
    const receipt = this.receipt ?? { text: "收到！", error: false };
    this.receipt = null;
    this.d.say(receipt.text, RECEIPT_MS, receipt.error ? "error" : "interaction");
    if (receipt.text !== "收到！") {
      await this.d.sleep(RECEIPT_GAP_MS);
      this.d.say("收到！", RECEIPT_MS, "interaction");
    }

    let outcome = FILE_OUTCOME;
    if (record.stored === "image") {
      const state = await this.d.smartArrangeState().catch(() => null);
      let recognition: Recognition | null = null;
      // Recognition only when smart arrange is on and can run: else it would cost a call whose
      // answer nothing uses.
      if (arrangeReady(state)) {
        this.d.face("25");
        this.d.say("整理中 ..", PROGRESS_MS, "progress");
        recognition = await this.recognize(record.id);
      }
      outcome = pictureOutcome(state, recognition);
    }
    const request = dropRequest(this.nextId++, this.editorTask, record.id, outcome);
    this.d.face(resultFace(outcome.status));
    this.d.unsayProgress();
    const line = RESULT_LINES[outcome.status];
    this.d.say(line.text, RESULT_MS, line.purpose);

    if (request.mode === "new-task") {
      try {
        await this.d.openMain();
      } catch {
        this.d.showError("未能打开待办，请从托盘重试。");
      }
    }
    const ok = await this.handOver(request);
    if (!ok) {
      this.d.face("19");
      this.d.say("附件未添加", RESULT_MS, "error");
    }
  }

  private recognize(id: string): Promise<Recognition> {
    return new Promise((resolve) => {
      const timer = this.d.timers.set(() => resolve({ kind: "timeout" }), ARRANGE_WAIT_MS);
      this.d.recognize(id).then(
        (value) => {
          this.d.timers.clear(timer);
          resolve({ kind: "result", value });
        },
        (error: unknown) => {
          this.d.timers.clear(timer);
          resolve({ kind: "error", message: userMessageOr(error, "整理没成功") });
        },
      );
    });
  }

  private handOver(request: FloatingDropRequest): Promise<boolean> {
    return new Promise((resolve) => {
      let settled = false;
      let unlisten: (() => void) | null = null;
      const settle = (ok: boolean) => {
        if (settled) return;
        settled = true;
        this.d.timers.clear(timer);
        unlisten?.();
        resolve(ok);
      };
      const timer = this.d.timers.set(() => settle(false), ACK_WAIT_MS);
      this.d
        .listenAcks((payload) => {
          const ack = payload as { requestId?: unknown; ok?: unknown } | null;
          if (ack && ack.requestId === request.requestId) settle(ack.ok !== false);
        })
        .then((release) => {
          if (settled) {
            release();
            return;
          }
          unlisten = release;
          this.d.emitDrop(request).catch(() => settle(false));
        })
        .catch(() => settle(false));
    });
  }

  dispose(): void {
    if (this.staleTimer !== null) this.d.timers.clear(this.staleTimer);
    this.staleTimer = null;
    this.queue = [];
    this.waiting = [];
  }
}
