import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { AlarmIcon, CloseIcon } from "../icons/icons";
import {
  CUSTOM_LENGTH_HINT,
  dueHeading,
  isPaused,
  minutesShown,
  nextAfterDue,
  parseCustomLength,
  QUICK_LENGTHS,
  remainingMs,
  ringNeedsRestart,
  ringScheme,
  ringTone,
  totalMs,
  type PomodoroState,
  type RingSync,
} from "../shared/pomodoro";

// The pomodoro's faces: the dial on the ball, the card when a phase ran out, and the length picker.

const REDUCED = "(prefers-reduced-motion: reduce)";
const reducedMotion = {
  subscribe(onChange: () => void) {
    const q = typeof window.matchMedia === "function" ? window.matchMedia(REDUCED) : null;
    q?.addEventListener("change", onChange);
    return () => q?.removeEventListener("change", onChange);
  },
  get: () => (typeof window.matchMedia === "function" ? window.matchMedia(REDUCED).matches : false),
};

const SIZE = 54;
const STROKE = 6;
const R = (SIZE - STROKE) / 2;
const C = 2 * Math.PI * R;

// The countdown ring: it runs by itself between synchronisations with the state (continuously, or
// once a second with reduced motion) and is restarted when it would show something else.
function CountdownRing({
  state,
  now,
  palette,
}: {
  state: PomodoroState;
  now: number;
  palette: { ink: string; accent: string } | null;
}) {
  const reduced = useSyncExternalStore(reducedMotion.subscribe, reducedMotion.get, () => false);
  const scheme = ringScheme(palette);
  const tone = ringTone(state);
  const paused = isPaused(state);
  const durationS = Math.max(1, totalMs(state) / 1000);
  const sync: RingSync = {
    tone,
    paused,
    durationS,
    schemeKey: scheme.gradients.focus.id,
    remainingS: remainingMs(state, now) / 1000,
    at: now,
  };
  const last = useRef<RingSync | null>(null);
  if (ringNeedsRestart(last.current, sync)) last.current = sync;
  const base = last.current!;
  const [, setFrame] = useState(0);
  useEffect(() => {
    if (paused) return;
    let handle = 0;
    if (reduced) {
      handle = window.setInterval(() => setFrame((n) => n + 1), 1000);
      return () => window.clearInterval(handle);
    }
    const loop = () => {
      setFrame((n) => n + 1);
      handle = window.requestAnimationFrame(loop);
    };
    handle = window.requestAnimationFrame(loop);
    return () => window.cancelAnimationFrame(handle);
  }, [paused, reduced, base]);
  const left = paused ? base.remainingS : Math.max(0, base.remainingS - (Date.now() - base.at) / 1000);
  const fraction = Math.min(1, Math.max(0, left / durationS));
  const gradient = scheme.gradients[tone];
  const stroke = paused ? scheme.flat[tone] : `url(#${gradient.id})`;
  return (
    <svg
      className="ostrel-float-dial"
      width={SIZE}
      height={SIZE}
      viewBox={`0 0 ${SIZE} ${SIZE}`}
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <linearGradient id={gradient.id} x1="0" y1="1" x2="0" y2="0">
          <stop offset="0%" stopColor={gradient.from} />
          <stop offset="100%" stopColor={gradient.to} />
        </linearGradient>
      </defs>
      <circle cx={SIZE / 2} cy={SIZE / 2} r={R} fill="none" stroke={scheme.trail} strokeWidth={STROKE} />
      <circle
        cx={SIZE / 2}
        cy={SIZE / 2}
        r={R}
        fill="none"
        stroke={stroke}
        strokeWidth={STROKE}
        strokeLinecap="round"
        strokeDasharray={`${C * fraction} ${C}`}
        transform={`rotate(-90 ${SIZE / 2} ${SIZE / 2})`}
      />
    </svg>
  );
}

export function PomodoroDial({
  state,
  now,
  palette,
}: {
  state: PomodoroState;
  now: number;
  palette: { ink: string; accent: string } | null;
}) {
  const minutes = minutesShown(state, now);
  return (
    <span className="ostrel-float-pomodoro-body">
      <CountdownRing state={state} now={now} palette={palette} />
      <span
        className={minutes >= 100 ? "ostrel-float-pomodoro-count is-long" : "ostrel-float-pomodoro-count"}
      >
        {minutes}
      </span>
    </span>
  );
}

export interface DueCardProps {
  state: PomodoroState;
  now: number;
  onPrimary: () => void;
  onSecondary: () => void;
  onClose: () => void;
}

export function PomodoroDueCard({ state, now, onPrimary, onSecondary, onClose }: DueCardProps) {
  const focusRanOut = nextAfterDue(state, now) === "break";
  return (
    <article
      className="ostrel-float-reminder"
      aria-label={`到点提醒：${focusRanOut ? "专注时间到了" : "休息时间到了"}`}
    >
      <div className="ostrel-float-reminder-head">
        <span className="ostrel-float-reminder-mark">
          <AlarmIcon size={14} />
        </span>
        <strong className="ostrel-float-reminder-title">{dueHeading(state, now)}</strong>
        <button
          type="button"
          className="ostrel-float-reminder-close"
          aria-label="先收起这条提醒，稍后可从右键菜单继续"
          onClick={onClose}
        >
          <CloseIcon size={12} />
        </button>
      </div>
      <div className="ostrel-float-reminder-actions">
        <button type="button" onClick={onPrimary}>
          {focusRanOut ? "休息" : "继续专注"}
        </button>
        <button type="button" onClick={onSecondary}>
          {focusRanOut ? "跳过休息" : "今天到这"}
        </button>
      </div>
    </article>
  );
}

export interface PickerProps {
  onPick: (minutes: number) => void;
  onClose: () => void;
  onCustomOpen: () => void;
}

export function PomodoroPicker({ onPick, onClose, onCustomOpen }: PickerProps) {
  const [custom, setCustom] = useState(false);
  const [text, setText] = useState("");
  const [invalid, setInvalid] = useState(false);
  const submit = () => {
    const minutes = parseCustomLength(text);
    if (minutes === null) setInvalid(true);
    else onPick(minutes);
  };
  return (
    <article className="ostrel-float-reminder" aria-label="选择专注时间">
      <div className="ostrel-float-reminder-head">
        <strong className="ostrel-float-reminder-title">选择专注时间（分钟）</strong>
        <button
          type="button"
          className="ostrel-float-reminder-close"
          aria-label="先不开始番茄钟"
          onClick={onClose}
        >
          <CloseIcon size={12} />
        </button>
      </div>
      <div className="ostrel-float-pomodoro-steps">
        {QUICK_LENGTHS.map((m) => (
          <button
            key={m}
            type="button"
            className={m === 25 ? "is-default" : undefined}
            onClick={() => onPick(m)}
          >
            {m}
          </button>
        ))}
        {custom ? (
          <form
            className="ostrel-float-pomodoro-custom-form"
            onSubmit={(e) => {
              e.preventDefault();
              submit();
            }}
          >
            <input
              autoFocus
              aria-label="自定义专注时长"
              placeholder="如 90 或 2小时"
              aria-invalid={invalid || undefined}
              value={text}
              onChange={(e) => {
                setText(e.target.value);
                setInvalid(false);
              }}
            />
            <button type="submit">开始</button>
          </form>
        ) : (
          <button
            type="button"
            className="ostrel-float-pomodoro-custom"
            onClick={() => {
              setCustom(true);
              onCustomOpen();
            }}
          >
            自定义…
          </button>
        )}
      </div>
      {invalid && (
        <p className="ostrel-float-pomodoro-custom-hint" role="alert">
          {CUSTOM_LENGTH_HINT}
        </p>
      )}
    </article>
  );
}
