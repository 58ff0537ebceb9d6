import type { Invoke } from "../services/commandClient";
import type { CategoryEntry, TodoTask } from "../services/records";
import type { SelectionService, SelectionSnapshot } from "../services/selectionService";
import { createSettingsService } from "../services/settingsService";
import { createTaskService } from "../services/taskService";
import { toUserError } from "../services/userError";
import {
  cardDraftFromEntry,
  initialTarget,
  saveRefusal,
  todoDraftFromCard,
  type CardDraft,
  type LanguageCode,
} from "./selectionRules";
import { PINNED_ESCAPE_HINT } from "./ToolbarView";

// The selection card's work: what it reads as it opens, the drafts it edits and saves, the task
// it appends to, the translation and its reading. One operation at a time; its failure is the
// card's error line. A card that has gone changes nothing more.

export type CardMode = "generate" | "append" | "translate";

export interface CardState {
  drafts: CardDraft[];
  categories: CategoryEntry[];
  tasks: TodoTask[];
  search: string;
  selectedTask: string | null;
  pinned: boolean;
  target: LanguageCode;
  translation: string;
  // A read-aloud of the translation is being asked for.
  starting: boolean;
  busy: boolean;
  error: string;
  hint: string;
}

export type CardSpeech = NonNullable<SelectionSnapshot["speech"]>;

export interface CardDeps {
  service: Pick<
    SelectionService,
    | "recognize"
    | "translate"
    | "save"
    | "append"
    | "pin"
    | "dismiss"
    | "copy"
    | "speechStart"
    | "speechControl"
  >;
  invoke: Invoke;
  now: () => number;
  // The snapshot of the newest render: every command names the capture it acts on.
  latest: () => SelectionSnapshot;
}

export const NO_DRAFTS_FOUND = "这段文字中暂未识别到待办";

export class CardController {
  private state: CardState;
  private readonly listeners = new Set<() => void>();
  private live = true;
  private running = false;
  private opened = false;
  private readonly captureId: number;
  private readonly captureText: string;

  constructor(
    snapshot: SelectionSnapshot,
    private readonly deps: CardDeps,
  ) {
    const capture = snapshot.capture!;
    this.captureId = capture.id;
    this.captureText = capture.text;
    this.state = {
      drafts: [],
      categories: [],
      tasks: [],
      search: "",
      selectedTask: null,
      pinned: snapshot.pinned,
      target: initialTarget(capture.text),
      translation: "",
      starting: false,
      busy: false,
      error: "",
      hint: "",
    };
  }

  getSnapshot = (): CardState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // While the card is shown; a card that has gone drops what still arrives for it.
  mount(): () => void {
    this.live = true;
    return () => {
      this.live = false;
    };
  }

  private set(change: Partial<CardState>): void {
    if (!this.live) return;
    this.state = { ...this.state, ...change };
    for (const listener of Array.from(this.listeners)) listener();
  }

  private readonly fail = (error: unknown): void => this.set({ error: toUserError(error).message });

  showError(error: unknown): void {
    this.fail(error);
  }

  setError(text: string): void {
    this.set({ error: text });
  }

  private async run(operation: () => Promise<void>): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.set({ busy: true, error: "" });
    try {
      await operation();
    } catch (error) {
      this.fail(error);
    } finally {
      this.running = false;
      this.set({ busy: false });
    }
  }

  // The card's first work, once: its categories, and the drafts, the tasks or the translation.
  open(mode: CardMode): void {
    if (this.opened) return;
    this.opened = true;
    createSettingsService(this.deps.invoke)
      .load()
      .then((loaded) => {
        const list = (loaded as { categories?: CategoryEntry[] } | null)?.categories;
        this.set({ categories: (Array.isArray(list) ? list : []).filter((c) => !c.hidden) });
      })
      .catch(this.fail);
    if (mode === "generate") void this.recognise();
    else if (mode === "translate") void this.translateInto(this.state.target);
    else
      void this.run(async () => {
        const list = await createTaskService(this.deps.invoke).listTasks();
        this.set({
          tasks: (Array.isArray(list) ? (list as TodoTask[]) : []).filter(
            (t) => t.archivedAt === null && t.status !== "completed",
          ),
        });
      });
  }

  recognise(): Promise<void> {
    return this.run(async () => {
      const entries = await this.deps.service.recognize(this.deps.latest());
      const at = this.deps.now();
      const made = (Array.isArray(entries) ? entries : []).map((entry, index) =>
        cardDraftFromEntry(entry, index, at),
      );
      this.set(made.length === 0 ? { drafts: made, hint: NO_DRAFTS_FOUND } : { drafts: made });
    });
  }

  // The reading of an earlier translation stops before a new one is asked for.
  translateInto(language: LanguageCode): Promise<void> {
    return this.run(async () => {
      this.set({ translation: "" });
      const latest = this.deps.latest();
      const reading = latest.speech;
      if (
        reading &&
        reading.translated &&
        reading.epoch === latest.epoch &&
        reading.captureId === this.captureId
      ) {
        await this.deps.service.speechControl(reading.id, "stop");
      }
      const answer = await this.deps.service.translate(this.deps.latest(), language);
      this.set({ translation: typeof answer?.targetText === "string" ? answer.targetText : "" });
    });
  }

  chooseLanguage(language: LanguageCode): void {
    this.set({ target: language });
    void this.translateInto(language);
  }

  // False when the drafts cannot go as they are; the refusal is the card's error.
  save(): boolean {
    const refusal = saveRefusal(this.state.drafts);
    if (refusal) {
      this.set({ error: refusal });
      return false;
    }
    const drafts = this.state.drafts.map(todoDraftFromCard);
    void this.run(async () => {
      await this.deps.service.save(this.deps.latest(), drafts);
    });
    return true;
  }

  editDraft(key: string, change: Partial<CardDraft>): void {
    if (this.running) return;
    this.set({ error: "", drafts: this.state.drafts.map((d) => (d.key === key ? { ...d, ...change } : d)) });
  }

  removeDraft(key: string): void {
    this.set({ drafts: this.state.drafts.filter((d) => d.key !== key) });
  }

  // The captured text as the one draft, for when recognition found none.
  writeByHand(): void {
    this.set({
      drafts: [cardDraftFromEntry({ title: this.captureText }, 0, this.deps.now())],
      error: "",
      hint: "",
    });
  }

  setSearch(search: string): void {
    this.set({ search });
  }

  chooseTask(id: string): void {
    this.set({ selectedTask: id });
  }

  append(): void {
    const taskId = this.state.selectedTask;
    if (taskId === null) return;
    void this.run(async () => {
      await this.deps.service.append(this.deps.latest(), taskId);
    });
  }

  togglePin(): Promise<void> {
    const pinned = !this.state.pinned;
    return this.deps.service.pin(pinned).then(() => this.set({ pinned }), this.fail);
  }

  copyTranslation(): Promise<void> {
    return this.deps.service
      .copy(this.deps.latest(), this.state.translation)
      .then(() => this.set({ hint: "已复制" }), this.fail);
  }

  // Pauses or resumes the card's own reading, or asks for a new one.
  async toggleReadAloud(speech: CardSpeech | null): Promise<void> {
    if (this.state.starting) return;
    this.set({ error: "" });
    if (speech && speech.phase !== "error") {
      await this.deps.service.speechControl(speech.id, speech.paused ? "resume" : "pause").catch(this.fail);
      return;
    }
    this.set({ starting: true });
    try {
      await this.deps.service.speechStart(this.deps.latest(), true);
    } catch (error) {
      this.fail(error);
    } finally {
      this.set({ starting: false });
    }
  }

  close(): void {
    this.deps.service.dismiss(false).catch(this.fail);
  }

  // Escape closes the card unless it is pinned, which it then says.
  escape(): void {
    if (this.state.pinned) {
      this.set({ hint: PINNED_ESCAPE_HINT });
      return;
    }
    this.deps.service.dismiss(true).catch(this.fail);
  }
}

// The reading that belongs to this card: of its translation, in this epoch, of this capture.
export function cardSpeechOf(snapshot: SelectionSnapshot): CardSpeech | null {
  const speech = snapshot.speech;
  return speech &&
    speech.translated &&
    speech.epoch === snapshot.epoch &&
    speech.captureId === snapshot.capture?.id
    ? speech
    : null;
}
