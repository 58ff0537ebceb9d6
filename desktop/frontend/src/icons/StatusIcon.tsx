import { CalendarIcon, CheckIcon, DotsIcon, MinusIcon, ProhibitIcon, TagIcon } from "./icons";

// The icon of a task page.
export function StatusIcon({ page, size = 18 }: { page: string; size?: number }) {
  switch (page) {
    case "today":
      return <CalendarIcon size={size} />;
    case "pending":
      return <MinusIcon size={size} />;
    case "in-progress":
      return <DotsIcon size={size} />;
    case "stopped":
      return <ProhibitIcon size={size} />;
    case "waiting":
      return <TagIcon size={size} />;
    default:
      return <CheckIcon size={size} />;
  }
}
