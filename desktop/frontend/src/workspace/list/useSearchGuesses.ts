import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { TodoTask } from "../../services/records";
import type { SemanticPhase, SemanticSearchResult } from "../../services/semanticSearch";
import {
  createGuessController,
  fieldHits,
  GUESS_SWITCH_EVENT,
  guessHits,
  modelNote,
  readGuessSwitch,
  searchNote,
  type GuessController,
  type GuessSnapshot,
} from "../../tasks/guesses";
import { conditionNote, phraseFilterLabel, type SearchNote } from "../../tasks/search";

// The workspace's side of the meaning-based guesses: the user's switch, the model's readiness,
// the controller fed with the search text, the extra cards and the note above the list.

export interface SearchGuessInput {
  allowed: boolean;
  semanticSearch?: (query: string) => Promise<SemanticSearchResult>;
  semanticStatus?: () => Promise<boolean>;
  modelPhase: SemanticPhase;
  active: boolean;
  searchText: string;
  completedHistory: boolean;
  overviewActive?: boolean;
  // Every active and archived task; what the ordinary results show; the chosen category.
  pool: readonly TodoTask[];
  visibleTasks: readonly TodoTask[];
  categoryFilter: string;
  now: number;
}

export interface SearchGuesses {
  fieldTasks: TodoTask[];
  guessedTasks: TodoTask[];
  note: SearchNote | null;
}

const IDLE_SNAPSHOT: GuessSnapshot = { phase: "idle", query: "", fieldIds: [], guessIds: [] };

export function useSearchGuesses(input: SearchGuessInput): SearchGuesses {
  const {
    allowed,
    semanticSearch,
    semanticStatus,
    modelPhase,
    active,
    searchText,
    completedHistory,
    overviewActive = false,
  } = input;

  const [switchOn, setSwitchOn] = useState(() => readGuessSwitch());
  useEffect(() => {
    const reread = () => setSwitchOn(readGuessSwitch());
    window.addEventListener(GUESS_SWITCH_EVENT, reread);
    return () => window.removeEventListener(GUESS_SWITCH_EVENT, reread);
  }, []);

  // Readiness is asked again whenever what it depends on changes; only the newest answer counts.
  const [modelReady, setModelReady] = useState(false);
  const readSeq = useRef(0);
  useEffect(() => {
    const seq = ++readSeq.current;
    if (!allowed || !semanticStatus) {
      setModelReady(false);
      return;
    }
    semanticStatus()
      .then((ready) => {
        if (seq === readSeq.current) setModelReady(ready === true);
      })
      .catch(() => {
        if (seq === readSeq.current) setModelReady(false);
      });
  }, [allowed, semanticStatus, switchOn, active, modelPhase]);

  const controller: GuessController | null = useMemo(
    () => (semanticSearch ? createGuessController(semanticSearch) : null),
    [semanticSearch],
  );
  useEffect(() => () => controller?.dispose(), [controller]);
  const snapshot = useSyncExternalStore(
    controller ? controller.subscribe : noSubscribe,
    controller ? controller.getSnapshot : idleSnapshot,
  );

  const enabled =
    allowed &&
    switchOn &&
    modelReady &&
    controller !== null &&
    searchText.trim() !== "" &&
    !overviewActive &&
    !completedHistory;
  useEffect(() => {
    if (!controller) return;
    controller.setEnabled(enabled);
    controller.onQuery(searchText);
  }, [controller, enabled, searchText]);

  const { pool, visibleTasks, categoryFilter, now } = input;
  return useMemo(() => {
    if (completedHistory) return { fieldTasks: [], guessedTasks: [], note: null };
    if (!enabled || snapshot.phase === "idle") {
      const note =
        conditionNote(searchText, now) ??
        modelNote({ allowed, switchOn, query: searchText, modelReady, phase: modelPhase });
      return { fieldTasks: [], guessedTasks: [], note };
    }
    const byId = new Map<string, TodoTask>();
    for (const task of pool) byId.set(task.id, task);
    const visibleIds = new Set(visibleTasks.map((task) => task.id));
    const settled = snapshot.phase === "settled";
    const fieldTasks = settled
      ? fieldHits({ hitIds: snapshot.fieldIds, pool: byId, visibleIds, categoryFilter })
      : [];
    const guessedTasks = settled
      ? guessHits({
          hitIds: snapshot.guessIds,
          pool: byId,
          visibleIds,
          categoryFilter,
          query: snapshot.query,
        })
      : [];
    const note = searchNote({
      phase: snapshot.phase,
      guessCount: guessedTasks.length,
      literalCount: visibleTasks.length + fieldTasks.length,
      conditionLabel: phraseFilterLabel(snapshot.query, now),
    });
    return { fieldTasks, guessedTasks, note };
  }, [
    completedHistory,
    enabled,
    snapshot,
    searchText,
    now,
    allowed,
    switchOn,
    modelReady,
    modelPhase,
    pool,
    visibleTasks,
    categoryFilter,
  ]);
}

function noSubscribe(): () => void {
  return () => undefined;
}

function idleSnapshot(): GuessSnapshot {
  return IDLE_SNAPSHOT;
}
