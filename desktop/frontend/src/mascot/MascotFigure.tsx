import { useEffect, useLayoutEffect, useRef, type CSSProperties } from "react";
import type { MascotInstance } from "./engine";
import type { Facing } from "./figure";
import type { LetterMode } from "./letters";
import { VINDRA } from "./vindra";

// The mascot as a view: one engine instance in a span, created when the view mounts (and again
// when `keepAwake` changes) and destroyed with it; later prop changes are passed to the instance.

export interface MascotFigureProps {
  stateId: string;
  label?: string;
  mirrored?: boolean;
  facing?: Facing | null;
  nudge?: number;
  keepAwake?: boolean;
  color?: string | null;
  eyeColor?: string;
  outlineColor?: string;
  sketch?: boolean;
  // Nobody can see it move: the figure holds a still frame (it still plays what it is asked to).
  still?: boolean;
  // How the sleep letters are drawn where the screen cannot show them float (floating otherwise).
  letters?: LetterMode;
  // A frame drew what a change of the figure led to, its cross-fade over (another face, into or out
  // of the still frame, the letters drawn another way).
  onRedrawn?: () => void;
}

export function MascotFigure(props: MascotFigureProps) {
  const {
    stateId,
    label,
    mirrored,
    facing,
    nudge = 0,
    keepAwake = false,
    color,
    eyeColor,
    outlineColor,
    sketch = false,
    still = false,
    letters = "float",
  } = props;
  const host = useRef<HTMLSpanElement>(null);
  const instance = useRef<MascotInstance | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const applied = useRef<MascotFigureProps | null>(null);

  useLayoutEffect(() => {
    const p = latest.current;
    const mascot = VINDRA.create(host.current!, {
      state: p.stateId,
      homeId: "03",
      label: p.label,
      color: p.color ?? null,
      eyeColor: p.eyeColor,
      facing: p.facing ?? null,
      mirrored: p.mirrored,
      letters: p.letters ?? "float",
      ...(keepAwake ? { rest: false } : {}),
    });
    mascot.skin({ sketch: p.sketch ? 1 : 0 });
    if (p.mirrored !== undefined) mascot.setMirrorOverride(p.mirrored);
    if (p.still) mascot.setStill(true);
    mascot.on("redrawn", () => latest.current.onRedrawn?.());
    instance.current = mascot;
    applied.current = { ...p, nudge: p.nudge ?? 0 };
    return () => {
      mascot.destroy();
      instance.current = null;
      applied.current = null;
    };
  }, [keepAwake]);

  useEffect(() => {
    const mascot = instance.current;
    const before = applied.current;
    if (!mascot || !before) return;
    if (before.color !== color || before.eyeColor !== eyeColor || before.sketch !== sketch) {
      mascot.setColor(color ?? null, eyeColor);
      mascot.skin({ sketch: sketch ? 1 : 0 });
    }
    if (mascot.stateId !== stateId && before.stateId !== stateId) mascot.setState(stateId);
    if (before.mirrored !== mirrored) mascot.setMirrorOverride(mirrored ?? null);
    if (before.facing !== facing) mascot.setFacing(facing ?? null);
    if (before.label !== label) mascot.svg.setAttribute("aria-label", label || "奎芭状态图形");
    if (nudge !== 0 && nudge !== before.nudge) mascot.hop();
    if (Boolean(before.still) !== still) mascot.setStill(still);
    if ((before.letters ?? "float") !== letters) mascot.setLetters(letters);
    applied.current = { ...props, nudge };
  });

  const style = outlineColor ? ({ "--sketch-ink": outlineColor } as CSSProperties) : undefined;
  return (
    <span
      ref={host}
      className={sketch ? "ostrel-vindra is-sketch" : "ostrel-vindra"}
      style={style}
      data-state={stateId}
      aria-hidden="true"
    />
  );
}
