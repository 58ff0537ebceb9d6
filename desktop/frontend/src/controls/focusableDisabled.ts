import type { MouseEvent } from "react";

// A control that its own press can disable (a save starts, and the page is busy until it ends)
// stays focusable: it is marked disabled for assistive technology and ignores presses, where the
// `disabled` attribute would drop the keyboard focus to the page body while the save runs.
export function focusableDisabled(disabled: boolean, run: (event: MouseEvent<HTMLButtonElement>) => void) {
  return {
    "aria-disabled": disabled || undefined,
    onClick: (event: MouseEvent<HTMLButtonElement>) => {
      if (!disabled) run(event);
    },
  };
}
