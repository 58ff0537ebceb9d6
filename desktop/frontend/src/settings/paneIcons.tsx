import type { IconProps } from "../icons/IconFrame";

// Small line drawings that only the settings page uses, in the style of the shared controls'
// icons: the current colour, round 1.5 px strokes.

function Stroked({
  size = 18,
  className,
  viewBox = "0 0 18 18",
  children,
}: IconProps & { viewBox?: string; children: React.ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox={viewBox}
      aria-hidden="true"
      focusable="false"
      className={className}
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {children}
    </svg>
  );
}

export function PlusCircleIcon(props: IconProps) {
  return (
    <Stroked {...props}>
      <circle cx="9" cy="9" r="6.75" />
      <path d="M9 6v6M6 9h6" />
    </Stroked>
  );
}

// The floating ball's pane while the classic skin is chosen.
export function PlainCircleIcon(props: IconProps) {
  return (
    <Stroked {...props}>
      <circle cx="9" cy="9" r="5.75" />
    </Stroked>
  );
}

export function FeedbackReplyIcon(props: IconProps) {
  return (
    <Stroked {...props}>
      <path d="M3 4.5A1.5 1.5 0 0 1 4.5 3h9A1.5 1.5 0 0 1 15 4.5v6a1.5 1.5 0 0 1-1.5 1.5H8l-3.5 3v-3A1.5 1.5 0 0 1 3 10.5Z" />
      <path d="M10.5 6 8 8l2.5 2M8 8h3.5" />
    </Stroked>
  );
}

export function ArrowUpRightIcon(props: IconProps) {
  return (
    <Stroked {...props}>
      <path d="M5.5 12.5 12.5 5.5M7 5.5h5.5V11" />
    </Stroked>
  );
}

export function SidebarToggleIcon({ variant, ...props }: IconProps & { variant: "collapse" | "expand" }) {
  return (
    <Stroked {...props} viewBox="0 0 24 24">
      <rect x="2.2" y="2.2" width="19.6" height="19.6" rx="7" />
      <path d="M15.4 2.2v19.6" />
      <path
        className="panel-arrow"
        d={variant === "collapse" ? "M11.3 8.3 7.6 12l3.7 3.7" : "M8.7 8.3 12.4 12l-3.7 3.7"}
      />
    </Stroked>
  );
}

// The source-hosting site's mark, drawn as a cat-like head in a circle.
export function RepoLogoIcon({ size = 16, className }: IconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      aria-hidden="true"
      focusable="false"
      className={className}
      fill="currentColor"
    >
      <path d="M8 .2a8 8 0 0 0-2.53 15.59c.4.07.55-.17.55-.38v-1.34c-2.23.48-2.7-1.07-2.7-1.07-.36-.93-.89-1.17-.89-1.17-.73-.5.05-.49.05-.49.8.06 1.23.83 1.23.83.72 1.23 1.88.87 2.34.67.07-.52.28-.87.5-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82a7.6 7.6 0 0 1 4 0c1.53-1.03 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.28.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48v2.2c0 .21.15.46.55.38A8 8 0 0 0 8 .2Z" />
    </svg>
  );
}
