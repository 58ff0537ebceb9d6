import { useEffect, useRef } from "react";
import { CheckCircleIcon, CloseIcon, InfoIcon, WarningCircleIcon } from "../icons/icons";
import { displayTone, normaliseMessageText, type MessageRecord } from "./messageText";
import { Portal } from "./Portal";

export const MESSAGE_TIMEOUT_MS = 3600;

export interface MessageBarProps {
  message: MessageRecord | null | undefined;
  onDismiss: () => void;
  aboveDialog?: boolean;
}

function ToneIcon({ tone }: { tone: string }) {
  if (tone === "danger") return <WarningCircleIcon size={18} />;
  if (tone === "success") return <CheckCircleIcon size={18} />;
  return <InfoIcon size={18} />;
}

export function MessageBar({ message, onDismiss, aboveDialog = false }: MessageBarProps) {
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;

  const present = !!message;
  const text = message?.text;
  const tone = message?.tone;
  const persistent = message?.persistent === true;
  const hasAction = !!(message?.actionLabel && message.onAction);

  useEffect(() => {
    if (!present || persistent || hasAction) return;
    const timer = window.setTimeout(() => dismissRef.current(), MESSAGE_TIMEOUT_MS);
    return () => window.clearTimeout(timer);
  }, [present, text, tone, persistent, hasAction]);

  if (!message) return null;
  const shownTone = displayTone(message.tone);
  const bar = (
    <div
      className={`feedback-bar ${shownTone}${aboveDialog ? " feedback-above-dialog" : ""}`}
      role="status"
      aria-live="polite"
    >
      <span className="feedback-icon">
        <ToneIcon tone={shownTone} />
      </span>
      <span className="feedback-text">{normaliseMessageText(message.text)}</span>
      {hasAction && (
        <button
          type="button"
          className="feedback-action"
          onClick={() => {
            message.onAction?.();
            onDismiss();
          }}
        >
          {message.actionLabel}
        </button>
      )}
      <button type="button" className="feedback-dismiss" aria-label="关闭提示" onClick={onDismiss}>
        <CloseIcon size={15} />
      </button>
    </div>
  );
  return aboveDialog ? <Portal>{bar}</Portal> : bar;
}
