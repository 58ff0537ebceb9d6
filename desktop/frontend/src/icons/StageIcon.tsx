import type { ReactNode } from "react";
import { ChecklistIcon } from "./icons";

// The icon of a workflow stage: the first and the last stage have their status drawings, the
// stages between them the icon the user chose. 24-unit line drawings in the current colour.

function Line({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {children}
    </svg>
  );
}

const ring = <circle key="ring" cx="12" cy="12" r="9" />;

function drawing(stageId: string, icon: string | undefined): ReactNode {
  if (stageId === "pending") return [ring, <path key="m" d="M7.7 12h8.6" />];
  if (stageId === "done") return [ring, <path key="c" d="M8.4 12.3 11 14.9 15.8 9.4" />];
  switch (icon) {
    case "circle":
      return ring;
    case "clock":
      return [ring, <path key="h" d="M12 6.8v5.4h4" />];
    case "circle-plus":
      return [ring, <path key="p" d="M7.5 12h9M12 7.5v9" />];
    case "flag":
      return <path d="M5 21V4M5 4c5-4 9 4 14 0v10c-5 4-9-4-14 0" />;
    case "star":
      return <path d="m12 3 2.8 5.7 6.3.9-4.6 4.4 1.1 6.3-5.6-3-5.6 3 1.1-6.3L3 9.6l6.2-.9Z" />;
    case "circle-alert":
      return [ring, <path key="a" d="M12 7.6v5.2" />, <circle key="d" cx="12" cy="16.2" r="1" fill="currentColor" stroke="none" />];
    case "circle-question":
      return [
        ring,
        <path key="q" d="M9.6 9.6a2.5 2.5 0 0 1 4.8.9c0 1.7-2.4 2-2.4 3.6" />,
        <circle key="d" cx="12" cy="16.8" r="1" fill="currentColor" stroke="none" />,
      ];
    case "circle-star":
      return [ring, <path key="s" d="m12 7.4 1.4 2.9 3.1.4-2.3 2.2.6 3.1-2.8-1.5-2.8 1.5.6-3.1-2.3-2.2 3.1-.4Z" fill="currentColor" />];
    case "hourglass":
      return [ring, <path key="g" d="M9 7.2h6M9 16.8h6M9.6 7.2c0 2.6 4.8 2.2 4.8 4.8s-4.8 2.2-4.8 4.8" />];
    default:
      // `dots` and a stage without an icon: the in-progress drawing.
      return [
        ring,
        <circle key="1" cx="8.1" cy="12" r="1.3" fill="currentColor" stroke="none" />,
        <circle key="2" cx="12" cy="12" r="1.3" fill="currentColor" stroke="none" />,
        <circle key="3" cx="15.9" cy="12" r="1.3" fill="currentColor" stroke="none" />,
      ];
  }
}

export function StageIcon({ stage, size = 18 }: { stage: { id: string; icon?: string }; size?: number }) {
  if (stage.id !== "pending" && stage.id !== "done" && stage.icon === "checklist") return <ChecklistIcon size={size} />;
  return <Line size={size}>{drawing(stage.id, stage.icon)}</Line>;
}
