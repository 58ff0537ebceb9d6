import type { ReactNode } from "react";
import type { IconProps } from "./IconFrame";

// The selection windows' own icons: the same outline style, but stroked on a 24-unit grid.
function Stroked({ size = 16, className, children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {children}
    </svg>
  );
}

export function CopyIcon(props: IconProps) {
  return (
    <Stroked {...props}>
      <rect x="8" y="8" width="14" height="14" rx="2" />
      <path d="M16 8V5a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v9a2 2 0 0 0 2 2h3" />
    </Stroked>
  );
}

export function SpeakerIcon(props: IconProps) {
  return (
    <Stroked {...props}>
      <path d="M11 5 6 9H3v6h3l5 4z" />
      <path d="M15.5 9a4.5 4.5 0 0 1 0 6" />
      <path d="M18.5 6a8.5 8.5 0 0 1 0 12" />
    </Stroked>
  );
}

export function TranslateIcon(props: IconProps) {
  return (
    <Stroked {...props}>
      <path d="M3 5h10M8 3v2M5 9c1 3 3.5 5 6 6M11 5c-.8 4-3.4 7.6-7 10" />
      <path d="m13 21 4.5-10L22 21M14.5 18h6" />
    </Stroked>
  );
}
