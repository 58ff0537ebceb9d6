import { ArrowRightIcon, CheckIcon, ChecklistIcon, TagIcon, TrashIcon, UndoIcon } from "../icons/icons";
import { hitPieces, stepRingArcs, RING_RADIUS, type CardActionIcon } from "./cardActions";
import { FlameIcon, PauseIcon, PlayIcon } from "./taskIcons";

// The small drawings of a task card that other lists of tasks show too: search hits, the action
// icons and the ring of steps.

export function Marked({ text, query }: { text: string; query: string }) {
  return (
    <>
      {hitPieces(text, query).map((piece, i) =>
        piece.hit ? (
          <mark key={i} className="search-hit">
            {piece.text}
          </mark>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}

export function ActionIcon({ icon, size = 16 }: { icon: CardActionIcon; size?: number }) {
  switch (icon) {
    case "start":
      return <PlayIcon size={size} />;
    case "complete":
      return <CheckIcon size={size} weight="bold" />;
    case "next":
      return <ArrowRightIcon size={size} />;
    case "undo":
      return <UndoIcon size={size} />;
    case "urgent":
      return <FlameIcon size={size} />;
    case "steps":
      return <ChecklistIcon size={size} />;
    case "waiting":
      return <TagIcon size={size} />;
    case "stop":
      return <PauseIcon size={size} />;
    case "delete":
      return <TrashIcon size={size} />;
  }
}

export function StepRing({ total, done }: { total: number; done: number }) {
  const arcs = stepRingArcs(total, done);
  return (
    <svg width={24} height={24} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <circle className="task-step-ring-track" cx={12} cy={12} r={RING_RADIUS} fill="none" />
      {arcs.map((arc, i) => (
        <circle
          key={i}
          className={arc.done ? "task-step-ring-arc is-done" : "task-step-ring-arc"}
          cx={12}
          cy={12}
          r={RING_RADIUS}
          fill="none"
          strokeDasharray={arc.dash}
          transform={`rotate(${arc.rotate} 12 12)`}
        />
      ))}
    </svg>
  );
}
