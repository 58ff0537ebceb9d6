import type { FeedbackInput, FeedbackReceipt, FeedbackService } from "../services/feedbackService";
import { screenshotFromFile, type DraftScreenshot } from "./feedbackIntake";
import {
  draftRefusal,
  KNOWN_ERRORS,
  knownText,
  LOAD_FALLBACK,
  localBody,
  SCREENSHOT_ERRORS,
  SCREENSHOT_LIMIT,
  SEND_FALLBACK,
  sortTickets,
  ticketOf,
  type FeedbackTicketView,
} from "./feedbackRules";

// The feedback centre's state: the account's tickets, the draft with its screenshots, and the one
// send per account that may be running, which outlives the dialog that started it.

export interface FeedbackState {
  accountKey: string;
  tickets: FeedbackTicketView[];
  draft: string;
  includeDiagnostics: boolean;
  loading: boolean;
  sending: boolean;
  loadError: string | null;
  sendError: string | null;
  receipt: string | null;
  images: DraftScreenshot[];
  preparingImages: boolean;
  imageError: string | null;
}

export const INITIAL_FEEDBACK: FeedbackState = {
  accountKey: "",
  tickets: [],
  draft: "",
  includeDiagnostics: true,
  loading: false,
  sending: false,
  loadError: null,
  sendError: null,
  receipt: null,
  images: [],
  preparingImages: false,
  imageError: null,
};

export interface FeedbackStoreOptions {
  intake?: (file: File) => Promise<DraftScreenshot>;
  newId?: () => string;
  now?: () => Date;
}

// What the settings page needs to show the feedback centre for the signed-in account.
export interface FeedbackPane {
  services: FeedbackService;
  accountKey: string;
  store: FeedbackStore;
  unread: boolean;
  onRead: () => void;
}

export class FeedbackStore {
  private state: FeedbackState = INITIAL_FEEDBACK;
  private readonly listeners = new Set<() => void>();
  private service: FeedbackService | null = null;
  private isOpen = false;
  private openGeneration = 0;
  private loadGeneration = 0;
  private retryInput: FeedbackInput | null = null;
  private readonly pending = new Map<string, { input: FeedbackInput; promise: Promise<void> }>();
  private readonly marked = new Set<string>();
  private readonly marking = new Set<string>();
  private readonly intake: (file: File) => Promise<DraftScreenshot>;
  private readonly newId: () => string;
  private readonly now: () => Date;

  constructor(options: FeedbackStoreOptions = {}) {
    this.intake = options.intake ?? ((file) => screenshotFromFile(file));
    this.newId = options.newId ?? (() => crypto.randomUUID());
    this.now = options.now ?? (() => new Date());
  }

  getSnapshot = (): FeedbackState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get opened() {
    return this.isOpen;
  }

  open(service: FeedbackService) {
    this.openGeneration += 1;
    this.marked.clear();
    this.marking.clear();
    const account = service.accountId;
    if (account !== this.state.accountKey) {
      this.state = { ...INITIAL_FEEDBACK };
      this.retryInput = null;
    }
    this.service = service;
    this.isOpen = true;
    this.set({
      accountKey: account,
      sending: this.pending.has(account),
      loading: false,
      preparingImages: false,
    });
    const running = this.pending.get(account);
    if (running) {
      const generation = this.openGeneration;
      // The send goes on; this opening shows its end.
      void running.promise.then(() => {
        if (generation === this.openGeneration) this.set({ sending: this.pending.has(account) });
      });
    }
    void this.load();
  }

  close() {
    this.isOpen = false;
    this.openGeneration += 1;
    this.loadGeneration += 1;
    this.marked.clear();
    this.marking.clear();
  }

  async load(): Promise<void> {
    const service = this.service;
    if (!this.isOpen || !service || service.accountId === "") return;
    const open = this.openGeneration;
    const load = ++this.loadGeneration;
    this.set({ loading: true, loadError: null });
    const current = () =>
      open === this.openGeneration && load === this.loadGeneration && this.service === service;
    try {
      const list = await service.list();
      const tickets = await Promise.all(
        (Array.isArray(list) ? list : []).map((entry) => service.get(entry.id)),
      );
      if (!current()) return;
      this.set({
        tickets: sortTickets(tickets.map(ticketOf).filter((t): t is FeedbackTicketView => t !== null)),
        loading: false,
      });
    } catch (error) {
      if (!current()) return;
      this.set({ loading: false, loadError: knownText(error, KNOWN_ERRORS, LOAD_FALLBACK) });
    }
  }

  private editable() {
    return !this.state.sending;
  }

  private edited(patch: Partial<FeedbackState>) {
    this.retryInput = null;
    this.set({ ...patch, sendError: null, receipt: null });
  }

  setDraft(draft: string) {
    if (this.editable()) this.edited({ draft });
  }

  setIncludeDiagnostics(include: boolean) {
    if (this.editable()) this.edited({ includeDiagnostics: include });
  }

  removeImage(id: string) {
    if (!this.editable() || this.state.preparingImages) return;
    this.edited({ images: this.state.images.filter((image) => image.id !== id), imageError: null });
  }

  async addImages(files: File[]): Promise<void> {
    const s = this.state;
    if (
      !this.isOpen ||
      !this.service ||
      s.accountKey === "" ||
      s.sending ||
      s.preparingImages ||
      files.length === 0
    )
      return;
    if (s.images.length + files.length > SCREENSHOT_LIMIT) {
      this.set({ imageError: "最多添加 3 张截图" });
      return;
    }
    const open = this.openGeneration;
    this.retryInput = null;
    this.set({ preparingImages: true, imageError: null, sendError: null, receipt: null });
    const added: DraftScreenshot[] = [];
    try {
      for (const file of files) added.push(await this.intake(file));
    } catch (error) {
      if (open === this.openGeneration)
        this.set({
          preparingImages: false,
          imageError: knownText(error, SCREENSHOT_ERRORS, "无法处理这张图片"),
        });
      return;
    }
    if (open === this.openGeneration)
      this.set({ preparingImages: false, images: [...this.state.images, ...added] });
  }

  async send(): Promise<void> {
    const service = this.service;
    const s = this.state;
    if (!this.isOpen || !service || s.accountKey === "" || s.sending || s.loading || s.preparingImages)
      return;
    if (this.pending.has(s.accountKey)) return;
    const refusal = draftRefusal(s.draft, s.includeDiagnostics, s.images.length);
    if (refusal) {
      this.set({ sendError: refusal });
      return;
    }
    const last = s.tickets.at(-1);
    // A retry sends the same request again, so the desk can tell it from a second message.
    const input: FeedbackInput = this.retryInput ?? {
      requestId: this.newId(),
      message: s.draft.trim(),
      includeDiagnostics: s.includeDiagnostics,
      ticketId: last ? last.id : null,
      attachments: s.images.map((image) => ({ dataBase64: image.dataBase64 })),
    };
    this.retryInput = input;
    const account = s.accountKey;
    this.set({ sending: true, sendError: null, receipt: null });
    const promise = this.complete(service, input, account);
    this.pending.set(account, { input, promise });
    await promise;
  }

  private async complete(service: FeedbackService, input: FeedbackInput, account: string) {
    let receipt: FeedbackReceipt | null = null;
    let failure: unknown = null;
    try {
      receipt = await service.send(input);
      if (!receipt || receipt.ok !== true) throw new Error(SEND_FALLBACK);
    } catch (error) {
      failure = error;
    }
    this.pending.delete(account);
    // What happened is shown only to an opening of the same account.
    const shown = this.isOpen && this.state.accountKey === account;
    if (failure !== null || !receipt) {
      if (shown)
        this.set({
          sending: false,
          sendError: knownText(failure, KNOWN_ERRORS, SEND_FALLBACK),
          receipt: null,
        });
      else if (this.state.accountKey === account) this.state = { ...this.state, sending: false };
      return;
    }
    if (this.retryInput === input) this.retryInput = null;
    this.loadGeneration += 1;
    const at = this.now().toISOString();
    const existing = this.state.tickets.find((t) => t.id === receipt!.ticketId);
    const ticket: FeedbackTicketView = {
      ...(existing ?? { status: "waiting_admin", unreadCount: 0, messages: [] }),
      id: receipt.ticketId,
      ticketNo: receipt.ticketNo,
      lastMessageAt: at,
      messages: [
        ...(existing?.messages ?? []),
        {
          id: `confirmed-${input.requestId}`,
          senderType: "user",
          body: localBody(input.message, input.attachments.length),
          createdAt: at,
          attachments: [],
        },
      ],
    } as FeedbackTicketView;
    const tickets = [...this.state.tickets.filter((t) => t.id !== ticket.id), ticket];
    if (this.state.accountKey !== account) return;
    this.set({
      tickets,
      draft: "",
      images: [],
      imageError: null,
      sendError: null,
      loading: false,
      receipt: "已发送",
      sending: false,
    });
    if (!shown) return;
    const open = this.openGeneration;
    try {
      const fresh = ticketOf(await service.get(ticket.id));
      if (!fresh || open !== this.openGeneration) return;
      this.set({ tickets: [...this.state.tickets.filter((t) => t.id !== fresh.id), fresh], loadError: null });
    } catch {
      if (open === this.openGeneration) this.set({ loadError: "已发送，暂未刷新" });
    }
  }

  async markDisplayed(ticketId: string, messageId: string, onRead?: () => void): Promise<void> {
    const service = this.service;
    if (!this.isOpen || !service) return;
    const ticket = this.state.tickets.find((t) => t.id === ticketId);
    if (!ticket || ticket.unreadCount <= 0 || ticket.messages.at(-1)?.id !== messageId) return;
    const key = `${ticketId}:${messageId}`;
    if (this.marked.has(key) || this.marking.has(key)) return;
    this.marking.add(key);
    const open = this.openGeneration;
    try {
      await service.markRead(ticketId, messageId);
      if (open !== this.openGeneration) return;
      this.marked.add(key);
      onRead?.();
    } catch {
      // the next refresh corrects the unread state
    } finally {
      this.marking.delete(key);
    }
  }

  private set(patch: Partial<FeedbackState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
