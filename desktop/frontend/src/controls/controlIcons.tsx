import type { IconProps } from "../icons/IconFrame";

// Small stroked drawings that live beside the shared controls: the mascot face and the task
// action marks of the card, the editor and the floating panel.

export function MascotFaceIcon({ size = 18, className }: IconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 18 18"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      <circle cx="9" cy="9" r="6.75" fill="none" stroke="currentColor" strokeWidth="1.5" />
      <ellipse cx="7.6" cy="7" rx="1.05" ry="1.35" fill="currentColor" />
      <ellipse cx="11.4" cy="7" rx="1.05" ry="1.35" fill="currentColor" />
    </svg>
  );
}

export function StepsIcon({ size = 18, className }: IconProps) {
  const classes = className ? `task-steps-icon ${className}` : "task-steps-icon";
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 18 18"
      aria-hidden="true"
      focusable="false"
      className={classes}
    >
      <g fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round">
        <circle cx="4" cy="4" r="2" />
        <circle cx="4" cy="14" r="2" />
        <circle cx="14" cy="9" r="2" />
        <path d="M4 6v6M6 4.6l6 3.4M6 13.4 12 10" />
      </g>
    </svg>
  );
}
