import { useSyncExternalStore, type CSSProperties } from "react";
import type { Mascot, MascotState } from "./mascot";
import type { SpeechBubble } from "./speech";

// The mascot's state for a view: re-renders when its face, bubble or nudge change.
export function useMascotState(mascot: Mascot): MascotState {
  return useSyncExternalStore(mascot.subscribe, mascot.getState);
}

// The speech bubble; the floating window places it (`style`) and shows it only while the panel
// is collapsed. A feedback notice shows its text as a link to the feedback centre.
export function MascotBubble({
  bubble,
  style,
  onOpenFeedback,
}: {
  bubble: SpeechBubble;
  style?: CSSProperties;
  onOpenFeedback: (key: string) => void;
}) {
  const key = bubble.feedbackKey;
  return (
    <div className="ostrel-float-bubble" role="status" aria-label={`奎芭说：${bubble.text}`} style={style}>
      {key ? (
        <button
          type="button"
          className="ostrel-float-feedback-link"
          aria-label="查看反馈新回复"
          onClick={() => onOpenFeedback(key)}
        >
          {bubble.text}
        </button>
      ) : (
        bubble.text
      )}
    </div>
  );
}
