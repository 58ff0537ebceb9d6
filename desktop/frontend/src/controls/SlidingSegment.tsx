import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";

export interface SlidingSegmentProps {
  label: string;
  choices: readonly string[];
  value: string;
  disabled?: boolean;
  onChange: (value: string) => void;
}

export function SlidingSegment({ label, choices, value, disabled = false, onChange }: SlidingSegmentProps) {
  const groupRef = useRef<HTMLDivElement>(null);
  const [thumb, setThumb] = useState<CSSProperties>({ opacity: 0 });
  const index = choices.indexOf(value);
  const choiceKey = choices.join("\u0000");

  useLayoutEffect(() => {
    const buttons = groupRef.current?.querySelectorAll<HTMLButtonElement>("button");
    const chosen = index >= 0 ? buttons?.[index] : undefined;
    setThumb(chosen ? { left: chosen.offsetLeft, width: chosen.offsetWidth } : { opacity: 0 });
  }, [index, choiceKey]);

  return (
    <div ref={groupRef} className="settings-segment sliding-segment" role="group" aria-label={label}>
      <span className="sliding-segment-thumb" aria-hidden="true" style={thumb} />
      {choices.map((choice) => (
        <button
          key={choice}
          type="button"
          aria-pressed={choice === value}
          disabled={disabled}
          onClick={() => onChange(choice)}
        >
          {choice}
        </button>
      ))}
    </div>
  );
}
