import { useEffect, useRef, useState } from "react";
import { CaretRightIcon } from "../icons/icons";
import { toUserError } from "../services/userError";
import {
  freshRecording,
  isModifier,
  eventCode,
  recordKeyDown,
  recordKeyUp,
  recordReported,
  SHORTCUT_MESSAGES,
  shortcutLabel,
  validateShortcut,
  type RecordingState,
} from "./shortcutRules";

// While the recorder records, the back end suspends the registered shortcut and reports the keys
// that the system keeps from the page.
export interface ShortcutCapture {
  setActive: (active: boolean) => Promise<unknown>;
  onCaptured: (handler: (code: string) => void) => () => void;
}

export interface ShortcutRecorderProps {
  shortcut: string | null;
  busy: boolean;
  error: string | null;
  onSetShortcut: (shortcut: string | null) => Promise<unknown>;
  onError: (message: string | null) => void;
  variant?: "field" | "row";
  capture: ShortcutCapture;
}

const plainKey = (event: KeyboardEvent, key: string, held: readonly string[]) =>
  event.key === key &&
  !event.ctrlKey &&
  !event.shiftKey &&
  !event.altKey &&
  !event.metaKey &&
  held.length === 0;

export function ShortcutRecorder({
  shortcut,
  busy,
  error,
  onSetShortcut,
  onError,
  variant = "field",
  capture,
}: ShortcutRecorderProps) {
  const [recording, setRecording] = useState(false);
  const [saving, setSaving] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const machine = useRef<RecordingState>(freshRecording());
  const swallowed = useRef(new Set<string>());
  const recordingRef = useRef(false);
  const savingRef = useRef(false);
  const latest = useRef({ onSetShortcut, onError, capture, variant });
  latest.current = { onSetShortcut, onError, capture, variant };

  const report = (message: string | null) => latest.current.onError(message);

  const save = async (next: string | null) => {
    savingRef.current = true;
    setSaving(true);
    try {
      await latest.current.onSetShortcut(next);
    } catch (failure) {
      report(toUserError(failure).message);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const stop = () => {
    if (!recordingRef.current) return Promise.resolve(true);
    recordingRef.current = false;
    setRecording(false);
    machine.current = freshRecording();
    return latest.current.capture.setActive(false).then(
      () => true,
      (failure: unknown) => {
        report(toUserError(failure).message);
        return false;
      },
    );
  };

  const finish = async (candidate: string) => {
    const checked = validateShortcut(candidate);
    if (checked.kind !== "ok") {
      report(checked.message);
      return;
    }
    report(null);
    if (await stop()) await save(checked.normalized);
  };

  const start = async () => {
    if (busy || savingRef.current || recordingRef.current) return;
    report(null);
    machine.current = freshRecording();
    try {
      await latest.current.capture.setActive(true);
    } catch (failure) {
      report(toUserError(failure).message);
      return;
    }
    recordingRef.current = true;
    setRecording(true);
    buttonRef.current?.focus();
  };

  // Keys are taken before any other handler sees them while recording.
  useEffect(() => {
    if (!recording) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!recordingRef.current) return;
      const held = machine.current.pressedModifiers;
      if (plainKey(event, "Tab", held)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      swallowed.current.add(event.code);
      if (event.isComposing || event.keyCode === 229) return;
      if (plainKey(event, "Escape", held)) {
        void stop();
        return;
      }
      if (
        latest.current.variant === "row" &&
        (plainKey(event, "Delete", held) || plainKey(event, "Backspace", held))
      ) {
        void stop().then((stopped) => {
          if (stopped) void save(null);
        });
        return;
      }
      const step = recordKeyDown(machine.current, event);
      machine.current = step.state;
      if (step.result === "pending") report(null);
      else if (step.result === "unsupported") report(SHORTCUT_MESSAGES.unsupported);
      else if (step.result === "complete") void finish(step.candidate);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (swallowed.current.has(event.code)) {
        swallowed.current.delete(event.code);
        event.preventDefault();
        event.stopImmediatePropagation();
      }
      if (!recordingRef.current) return;
      const code = eventCode(event);
      if (code === null || !isModifier(code)) return;
      const step = recordKeyUp(machine.current, event);
      machine.current = step.state;
      if (step.result === "complete") void finish(step.candidate);
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the handlers read everything else through refs
  }, [recording]);

  useEffect(
    () =>
      capture.onCaptured((code) => {
        if (!recordingRef.current || code === "") return;
        machine.current = { ...machine.current, mainKeyAttempted: true };
        const candidate = recordReported(machine.current, code);
        if (candidate === null) report(SHORTCUT_MESSAGES.unsupported);
        else void finish(candidate);
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the listener reads everything else through refs
    [capture],
  );

  useEffect(() => {
    if (error !== null && error !== undefined) report(error);
  }, [error]);

  // Leaving while recording gives the shortcut back to the system.
  useEffect(
    () => () => {
      if (recordingRef.current) {
        recordingRef.current = false;
        void latest.current.capture.setActive(false).catch(() => undefined);
      }
    },
    [],
  );

  const label = shortcut ? shortcutLabel(shortcut) : null;
  const disabled = busy || saving;

  if (variant === "row") {
    const name = recording
      ? "按下新的快捷键，Esc 取消，Delete 清除"
      : `快捷键：${label ?? "未设置"}，点击录制`;
    return (
      <button
        ref={buttonRef}
        type="button"
        className={
          recording
            ? "smart-arrange-row-value settings-shortcut-row recording"
            : "smart-arrange-row-value settings-shortcut-row"
        }
        aria-label={name}
        disabled={disabled}
        data-settings-escape={recording ? "self" : undefined}
        onClick={() => void start()}
        onBlur={() => void stop()}
      >
        {saving ? "正在保存…" : recording ? "按下新的快捷键" : (label ?? "未设置")}
        {!saving && !recording && <CaretRightIcon size={14} />}
      </button>
    );
  }
  return (
    <div className="selection-shortcut-control">
      <button
        ref={buttonRef}
        type="button"
        className={
          recording
            ? "settings-input settings-shortcut-capture recording"
            : "settings-input settings-shortcut-capture"
        }
        aria-label="点击录制快捷键"
        title="更改触发键"
        disabled={disabled}
        data-settings-escape={recording ? "self" : undefined}
        onClick={() => void start()}
        onBlur={() => void stop()}
      >
        <span className="settings-shortcut-label">
          {saving ? "正在保存…" : recording ? "按下新的快捷键" : (label ?? "点击录制快捷键")}
        </span>
      </button>
      {shortcut && !recording && (
        <button
          type="button"
          className="text-button selection-shortcut-clear"
          aria-label="清除快捷键"
          disabled={disabled}
          onClick={() => void save(null)}
        >
          清除
        </button>
      )}
    </div>
  );
}
