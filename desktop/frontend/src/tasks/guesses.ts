import type { TodoTask } from "../services/records";
import type { SemanticPhase, SemanticSearchResult } from "../services/semanticSearch";
import { categoryKey } from "./categories";
import { textMatch, type SearchNote } from "./search";

// The meaning-based guesses of the search box: the switch the user keeps, the controller that asks
// the back end once typing pauses and keeps only the newest answer, the choice of the extra cards
// and the mascot's note above the results.

export const GUESS_SWITCH_KEY = "larkwell-search-guess-enabled";
export const GUESS_SWITCH_EVENT = "larkwell:search-guess-changed";
export const GUESS_DEBOUNCE_MS = 180;
const FIELD_LIMIT = 6;
const GUESS_LIMIT = 3;

export function readGuessSwitch(storage: Pick<Storage, "getItem"> | null = safeStorage()): boolean {
  try {
    return storage?.getItem(GUESS_SWITCH_KEY) !== "0";
  } catch {
    return true;
  }
}

export function writeGuessSwitch(
  on: boolean,
  storage: Pick<Storage, "setItem"> | null = safeStorage(),
): void {
  try {
    storage?.setItem(GUESS_SWITCH_KEY, on ? "1" : "0");
  } catch {
    // a full or closed storage keeps the old value
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export type GuessPhase = "idle" | "searching" | "settled";

export interface GuessSnapshot {
  phase: GuessPhase;
  query: string;
  fieldIds: readonly string[];
  guessIds: readonly string[];
}

const IDLE: GuessSnapshot = Object.freeze({
  phase: "idle",
  query: "",
  fieldIds: [],
  guessIds: [],
}) as GuessSnapshot;

export interface GuessController {
  onQuery(text: string): void;
  setEnabled(on: boolean): void;
  dispose(): void;
  subscribe(listener: () => void): () => void;
  getSnapshot(): GuessSnapshot;
  readonly phase: GuessPhase;
  readonly query: string;
  readonly fieldIds: readonly string[];
  readonly guessIds: readonly string[];
}

export function createGuessController(
  request: (query: string) => Promise<SemanticSearchResult>,
  debounceMs = GUESS_DEBOUNCE_MS,
): GuessController {
  let snapshot: GuessSnapshot = IDLE;
  let enabled = false;
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const listeners = new Set<() => void>();

  const set = (next: GuessSnapshot) => {
    snapshot = next;
    for (const listener of Array.from(listeners)) listener();
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  return {
    onQuery(text) {
      const t = typeof text === "string" ? text.trim() : "";
      cancel();
      generation += 1;
      if (!enabled || t === "") {
        set(IDLE);
        return;
      }
      const mine = generation;
      set({ phase: "searching", query: t, fieldIds: [], guessIds: [] });
      timer = setTimeout(() => {
        timer = null;
        let asked: Promise<SemanticSearchResult>;
        try {
          asked = Promise.resolve(request(t));
        } catch (error) {
          asked = Promise.reject(error);
        }
        asked.then(
          (answer) => {
            if (mine !== generation) return;
            set({
              phase: "settled",
              query: t,
              fieldIds: answer?.fieldIds ?? [],
              guessIds: answer?.guessIds ?? [],
            });
          },
          () => {
            if (mine !== generation) return;
            set({ phase: "settled", query: t, fieldIds: [], guessIds: [] });
          },
        );
      }, debounceMs);
    },
    setEnabled(on) {
      if (on === enabled) return;
      enabled = on;
      generation += 1;
      cancel();
      set(IDLE);
    },
    dispose() {
      cancel();
      generation += 1;
      listeners.clear();
      snapshot = IDLE;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => snapshot,
    get phase() {
      return snapshot.phase;
    },
    get query() {
      return snapshot.query;
    },
    get fieldIds() {
      return snapshot.fieldIds;
    },
    get guessIds() {
      return snapshot.guessIds;
    },
  };
}

interface HitsInput {
  hitIds: readonly string[];
  pool: ReadonlyMap<string, TodoTask>;
  visibleIds: ReadonlySet<string>;
  categoryFilter: string;
}

function walkHits(
  input: HitsInput,
  limit: number,
  skip: (task: TodoTask) => boolean = () => false,
): TodoTask[] {
  const seen = new Set<string>();
  const taken: TodoTask[] = [];
  const wanted = input.categoryFilter === "all" ? null : categoryKey(input.categoryFilter);
  for (const id of input.hitIds) {
    if (taken.length >= limit) break;
    if (typeof id !== "string" || seen.has(id)) continue;
    seen.add(id);
    if (input.visibleIds.has(id)) continue;
    const task = input.pool.get(id);
    if (!task) continue;
    if (wanted !== null && categoryKey(task.category) !== wanted) continue;
    if (skip(task)) continue;
    taken.push(task);
  }
  return taken;
}

export function fieldHits(input: HitsInput, limit = FIELD_LIMIT): TodoTask[] {
  return walkHits(input, limit);
}

// A guess that the plain text search also finds is a literal result, not a guess.
export function guessHits(input: HitsInput & { query: string }, limit = GUESS_LIMIT): TodoTask[] {
  return walkHits(input, limit, (task) => textMatch(task, input.query));
}

export const MODEL_PREPARING_TEXT = "奎芭正在装脑子大概 35 兆";

export function searchNote(input: {
  phase: GuessPhase;
  guessCount: number;
  literalCount: number;
  conditionLabel: string | null;
}): SearchNote | null {
  if (input.phase === "idle") return null;
  if (input.phase === "searching") return { tone: "searching", text: "奎芭在帮你找…" };
  if (input.conditionLabel !== null) {
    const condition = `奎芭按「${input.conditionLabel}」帮你找`;
    return {
      tone: "settled",
      text: input.guessCount > 0 ? `${condition}，也猜了几条但不一定对…` : condition,
    };
  }
  if (input.guessCount > 0) {
    return {
      tone: "settled",
      text: input.literalCount === 0 ? "这几条是奎芭猜的…" : "奎芭也找出几条但不一定对…",
    };
  }
  return input.literalCount === 0 ? { tone: "settled", text: "奎芭翻了一圈都没找到…" } : null;
}

// Why guesses are missing while the search would use them: the model is still coming or failed.
export function modelNote(input: {
  allowed: boolean;
  switchOn: boolean;
  query: string;
  modelReady: boolean;
  phase: SemanticPhase;
}): SearchNote | null {
  if (!input.allowed || !input.switchOn || input.query.trim() === "" || input.modelReady) return null;
  if (input.phase === "preparing") return { tone: "settled", text: MODEL_PREPARING_TEXT };
  if (input.phase === "failed") return { tone: "settled", text: "这次没装上 联网后重启会再试" };
  return null;
}

export function modelPhaseHint(phase: SemanticPhase): string | null {
  if (phase === "preparing") return MODEL_PREPARING_TEXT;
  if (phase === "failed") return "脑子还没装上 联网后重启 Larkwell 会再试一次";
  return null;
}
