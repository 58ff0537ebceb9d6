// The feedback centre's line icons: 16 units, stroked in the current colour.

const ICONS = {
  refresh: "M13.3 6a5.5 5.5 0 1 0 .2 3M13.3 2.7V6H10",
  more: "M3 8h.01M8 8h.01M13 8h.01",
  close: "m4 4 8 8M12 4l-8 8",
  image:
    "M3 2.5h10a.5.5 0 0 1 .5.5v10a.5.5 0 0 1-.5.5H3a.5.5 0 0 1-.5-.5V3a.5.5 0 0 1 .5-.5ZM2.5 11l3.7-4 3.2 3.2 1.7-1.6 2.4 2.4M10.3 5.2h.01",
  send: "M8 12V4M8 4 4.75 7.25M8 4l3.25 3.25",
  left: "m10 3-5 5 5 5",
  right: "m6 3 5 5-5 5",
  check: "m3 8 3.2 3.2L13 4.5",
} as const;

export function Icon({ name, size = 16 }: { name: keyof typeof ICONS; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={ICONS[name]} />
    </svg>
  );
}
