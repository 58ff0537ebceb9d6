import { focusableDisabled } from "./focusableDisabled";

export interface ToggleSwitchProps {
  checked: boolean;
  disabled?: boolean;
  label: string;
  onToggle: (next: boolean) => void;
}

export function ToggleSwitch({ checked, disabled = false, label, onToggle }: ToggleSwitchProps) {
  return (
    <button
      type="button"
      className={checked ? "toggle is-checked" : "toggle"}
      role="switch"
      aria-checked={checked}
      aria-label={label}
      {...focusableDisabled(disabled, () => onToggle(!checked))}
    >
      <span />
    </button>
  );
}
