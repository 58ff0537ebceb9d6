import type { ReactNode } from "react";
import type { Shape } from "./outline";

export interface IconProps {
  size?: number;
  className?: string;
}

export type IconWeight = "regular" | "fill" | "bold";

export interface WeightedIconProps extends IconProps {
  weight?: IconWeight | string;
}

interface FrameProps extends IconProps {
  viewBox?: string;
  children: ReactNode;
}

// Icons never carry meaning alone: the control around them has the accessible name.
export function IconFrame({ size = 20, className, viewBox = "0 0 256 256", children }: FrameProps) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox={viewBox}
      fill="currentColor"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {children}
    </svg>
  );
}

export function Outline({ shapes }: { shapes: Shape[] }) {
  return (
    <>
      {shapes.map((shape, i) => (
        <path key={i} d={shape.d} fillRule="evenodd" transform={shape.transform} />
      ))}
    </>
  );
}
