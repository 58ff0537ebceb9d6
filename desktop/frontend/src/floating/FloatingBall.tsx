import { useEffect, type CSSProperties, type HTMLAttributes, type MouseEvent, type Ref } from "react";
import type { LetterMode } from "../mascot/letters";
import { MascotFigure } from "../mascot/MascotFigure";
import { nextAfterDue, type PomodoroState } from "../shared/pomodoro";
import { classicBallStyle, resolvePanelPalette, resolveSketchPalette } from "../styles/palettes";
import { classicCount, classicLabel, mascotLabel, type FloatSettings } from "./panelRules";
import { PomodoroDial, PomodoroDueCard, PomodoroPicker } from "./PomodoroViews";
import type { useBallPlacement } from "./useBallPlacement";

// The ball on the desktop: its place, dock and press as classes, and inside it the pomodoro's
// dial, the classic count or the mascot.

type Placement = ReturnType<typeof useBallPlacement>;

export interface FloatingBallProps {
  ballRef: Ref<HTMLButtonElement>;
  placement: Placement;
  settings: FloatSettings;
  label: string;
  expanded: boolean;
  dropping: boolean;
  reminders: number;
  // Null until the tasks have been read.
  openCount: number | null;
  pomodoro: { active: boolean; state: PomodoroState | null; now: number };
  mascot: { face: string; nudge: number };
  // Nobody can see the ball move (the person is away, the screen saver is on, it is covered).
  unseen: boolean;
  // How the figure's sleep letters show on this screen.
  letters: LetterMode;
  // The figure drew what a change of it led to (another face, into or out of its rest pose).
  onFigureRedrawn?: () => void;
  // What the ball shows, named at each draw: the figure, the classic count or the pomodoro's dial,
  // with the colours and lines of its skin.
  onLook?: (look: string) => void;
  handlers: HTMLAttributes<HTMLButtonElement>;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
  onContextMenu: (event: MouseEvent<HTMLButtonElement>) => void;
}

export function FloatingBall(props: FloatingBallProps) {
  const { placement, settings: s, pomodoro } = props;
  const ball = placement.state;
  const vp = placement.viewport;
  const pos = ball.position;
  const palette = resolvePanelPalette(s.ballPalette);
  const ballStyle: CSSProperties = {
    ...(classicBallStyle(s.ballPalette) as CSSProperties),
    ...(pos ? { left: pos.x, top: pos.y } : { visibility: "hidden" }),
  };
  const ringPalette = palette.ball
    ? { ink: palette.ball.ink, accent: palette.theme?.light.accent ?? palette.ball.end }
    : null;

  const ballClasses = ["ostrel-floating-ball"];
  if (ball.dock) ballClasses.push(`docked-${ball.dock}`);
  if (ball.peek) ballClasses.push("peek-out");
  if (ball.pressed) ballClasses.push("dragging");
  if (props.dropping) ballClasses.push("dropping");
  const circleClasses = ["ostrel-float-circle"];
  if (props.reminders > 0) circleClasses.push("has-reminder");
  if (pomodoro.active) circleClasses.push("is-pomodoro");
  if (pomodoro.active && pomodoro.state?.pausedLeftMs !== null) circleClasses.push("is-pomodoro-paused");
  if (palette.ball) circleClasses.push("is-palette");

  const dial = pomodoro.active && pomodoro.state !== null;
  const look = [
    dial ? "dial" : s.skin === "classic" ? "classic" : "figure",
    JSON.stringify(s.ballPalette ?? null),
    s.sketch ? JSON.stringify(s.sketchPalette ?? null) : "",
  ].join("|");
  const { onLook } = props;
  useEffect(() => onLook?.(look), [onLook, look]);

  let content;
  if (pomodoro.active && pomodoro.state)
    content = <PomodoroDial state={pomodoro.state} now={pomodoro.now} palette={ringPalette} />;
  else if (s.skin === "classic")
    content = (
      <span className="ostrel-float-classic ostrel-classic-ball" aria-label={classicLabel(props.openCount)}>
        <strong>{classicCount(props.openCount)}</strong>
      </span>
    );
  else
    content = (
      <MascotFigure
        stateId={props.mascot.face}
        label={mascotLabel(props.reminders)}
        facing={pos && pos.x + 32 >= vp.width / 2 ? "left" : "right"}
        nudge={props.mascot.nudge}
        color={palette.ball?.body ?? null}
        eyeColor={palette.ball?.ink}
        outlineColor={s.sketch ? resolveSketchPalette(s.sketchPalette).color : undefined}
        sketch={s.sketch}
        still={props.unseen}
        letters={props.letters}
        onRedrawn={props.onFigureRedrawn}
      />
    );

  return (
    <button
      ref={props.ballRef}
      type="button"
      className={ballClasses.join(" ")}
      style={ballStyle}
      aria-label={props.label}
      aria-expanded={props.expanded}
      {...placement.handlers}
      {...props.handlers}
      onClick={props.onClick}
      onContextMenu={props.onContextMenu}
    >
      <span className={circleClasses.join(" ")}>{content}</span>
    </button>
  );
}

export interface PomodoroViewInput {
  pickerOpen: boolean;
  due: boolean;
  state: PomodoroState | null;
  now: number;
  pick: (minutes: number) => void;
  primary: () => void;
  skipBreak: () => void;
  stop: () => void;
  collapse: () => void;
  focusForCustom: () => void;
}

// What the panel shows of the pomodoro: the picker, the card of a run that has ended, or nothing.
export function pomodoroViewOf(p: PomodoroViewInput) {
  if (p.pickerOpen) {
    return {
      kind: "picker" as const,
      node: (
        <PomodoroPicker
          onPick={(m) => {
            p.pick(m);
            p.collapse();
          }}
          onClose={p.collapse}
          onCustomOpen={p.focusForCustom}
        />
      ),
    };
  }
  if (!p.due || !p.state) return null;
  const state = p.state;
  return {
    kind: "due" as const,
    node: (
      <PomodoroDueCard
        state={state}
        now={p.now}
        onPrimary={() => {
          p.primary();
          p.collapse();
        }}
        onSecondary={() => {
          if (nextAfterDue(state, Date.now()) === "break") p.skipBreak();
          else p.stop();
          p.collapse();
        }}
        onClose={p.collapse}
      />
    ),
  };
}
