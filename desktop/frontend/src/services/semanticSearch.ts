import type { Invoke } from "./commandClient";

export type SemanticPhase = "none" | "preparing" | "ready" | "failed";

export interface SemanticStatus {
  phase: SemanticPhase;
  reason: string | null;
  modelReady: boolean;
}

export interface SemanticSearchResult {
  fieldIds: string[];
  guessIds: string[];
}

export const FALLBACK_SEMANTIC_STATUS: SemanticStatus = { phase: "none", reason: null, modelReady: false };

const PHASES: readonly string[] = ["preparing", "ready", "failed", "none"];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function normaliseSemanticStatus(result: unknown): SemanticStatus {
  if (!isRecord(result)) return { ...FALLBACK_SEMANTIC_STATUS };
  const modelReady = result.modelReady === true;
  const state = result.prepareState;
  const phase: SemanticPhase =
    typeof state === "string" && PHASES.includes(state)
      ? (state as SemanticPhase)
      : modelReady
        ? "ready"
        : "none";
  const reason = typeof result.prepareReason === "string" ? result.prepareReason : null;
  return { phase, reason, modelReady };
}

export function createSemanticSearch(invoke: Invoke) {
  // A rejection passes through unchanged: the search view shows the back end's own text.
  return async (query: string): Promise<SemanticSearchResult> => {
    const result = await invoke("larkwell_semantic_search", { query });
    if (!isRecord(result)) return { fieldIds: [], guessIds: [] };
    const fieldIds = Array.isArray(result.fieldHits) ? (result.fieldHits as string[]) : [];
    const guesses = Array.isArray(result.guesses) ? result.guesses : [];
    const guessIds = guesses.map((guess) => (isRecord(guess) ? guess.taskId : undefined) as string);
    return { fieldIds, guessIds };
  };
}

export function createSemanticReadiness(invoke: Invoke) {
  return async (): Promise<boolean> => {
    try {
      const result = await invoke("larkwell_semantic_status");
      return isRecord(result) && result.modelReady === true;
    } catch {
      return false;
    }
  };
}

export function createSemanticStatusService(invoke: Invoke) {
  const read = async (): Promise<SemanticStatus> => {
    try {
      return normaliseSemanticStatus(await invoke("larkwell_semantic_status"));
    } catch {
      return { ...FALLBACK_SEMANTIC_STATUS };
    }
  };
  const prepare = async (): Promise<SemanticStatus> => {
    try {
      return normaliseSemanticStatus(await invoke("larkwell_semantic_prepare"));
    } catch {
      return read();
    }
  };
  return { read, prepare };
}
