import { ChecklistIcon } from "./icons";
import { StatusIcon } from "./StatusIcon";

// A workflow stage's icon, in the status tabs and in the stage manager alike: the first and last
// stages wear the pending and done status icons, the others the line drawing their icon names.
export function StageIcon({ id, icon, size = 18 }: { id: string; icon?: string | null; size?: number }) {
  if (id === "pending") return <StatusIcon page="pending" size={size} />;
  if (id === "done") return <StatusIcon page="completed" size={size} />;
  if (icon === "checklist") return <ChecklistIcon size={size} />;
  if (!icon || icon === "dots") return <StatusIcon page="in-progress" size={size} />;
  const circle = icon === "circle" || icon === "clock" || icon.startsWith("circle-") || icon === "hourglass";
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {circle && <circle cx={12} cy={12} r={9} />}
      {icon === "clock" && <path d="M12 6.8v5.4h4" />}
      {icon === "circle-plus" && <path d="M7.5 12h9M12 7.5v9" />}
      {icon === "circle-alert" && (
        <>
          <path d="M12 7.6v5.4" />
          <circle cx={12} cy={16.2} r={0.9} fill="currentColor" stroke="none" />
        </>
      )}
      {icon === "circle-question" && (
        <>
          <path d="M9.7 9.4a2.4 2.4 0 1 1 3.4 2.2c-.7.3-1.1.9-1.1 1.6v.4" />
          <circle cx={12} cy={16.4} r={0.9} fill="currentColor" stroke="none" />
        </>
      )}
      {icon === "circle-star" && (
        <path
          d="m12 7.6 1.3 2.7 3 .4-2.2 2.1.5 3-2.6-1.4-2.6 1.4.5-3-2.2-2.1 3-.4Z"
          fill="currentColor"
          strokeWidth={0.8}
        />
      )}
      {icon === "hourglass" && (
        <path d="M9 7.5h6M9 16.5h6M9.6 7.5c0 2.2 2.4 2.8 2.4 4.5s-2.4 2.3-2.4 4.5M14.4 7.5c0 2.2-2.4 2.8-2.4 4.5s2.4 2.3 2.4 4.5" />
      )}
      {icon === "flag" && <path d="M5 21V4M5 4c5-4 9 4 14 0v10c-5 4-9-4-14 0" />}
      {icon === "star" && <path d="m12 3 2.8 5.7 6.3.9-4.6 4.4 1.1 6.3-5.6-3-5.6 3 1.1-6.3L3 9.6l6.2-.9Z" />}
    </svg>
  );
}
