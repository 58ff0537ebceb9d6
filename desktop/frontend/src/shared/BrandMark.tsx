// The brand mark: a long rounded bar at the top left, a tick rising to the top right and a short
// rounded bar at the bottom left.
export function BrandMark({ className = "brand-mark", size = 28 }: { className?: string; size?: number }) {
  return (
    <svg
      className={className}
      width={size}
      height={Math.round((size * 377) / 512)}
      viewBox="0 0 512 377"
      fill="currentColor"
      role="img"
      aria-label="Larkwell"
      focusable="false"
    >
      <path
        fillRule="evenodd"
        d="M40 0h232a40 40 0 0 1 0 80H40a40 40 0 0 1 0-80zM476 10a36 36 0 0 1 26 61L254 329a52 52 0 0 1-76 0l-82-86a36 36 0 1 1 52-50l68 71L450 21a36 36 0 0 1 26-11zM40 297h56a40 40 0 0 1 0 80H40a40 40 0 0 1 0-80z"
      />
    </svg>
  );
}
