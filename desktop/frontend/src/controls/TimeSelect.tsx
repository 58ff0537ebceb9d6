import { MiniSelect } from "./MiniSelect";

const pad = (n: number) => String(n).padStart(2, "0");
const HOURS = Array.from({ length: 24 }, (_, i) => pad(i));
const MINUTES = Array.from({ length: 60 }, (_, i) => pad(i));

export function splitTime(value: string): { hour: string; minute: string } {
  const at = value.indexOf(":");
  const hour = at < 0 ? value : value.slice(0, at);
  const minute = at < 0 ? "" : value.slice(at + 1);
  return { hour: hour === "" ? "00" : hour, minute: minute === "" ? "00" : minute };
}

export interface TimeSelectProps {
  value: string;
  onChange: (value: string) => void;
  ariaLabel: string;
  disabled?: boolean;
}

export function TimeSelect({ value, onChange, ariaLabel, disabled = false }: TimeSelectProps) {
  const { hour, minute } = splitTime(value);
  return (
    <div className="time-select" role="group" aria-label={ariaLabel}>
      <MiniSelect
        value={hour}
        options={HOURS}
        ariaLabel={`${ariaLabel}（小时）`}
        disabled={disabled}
        onChange={(next) => onChange(`${next}:${minute}`)}
      />
      <span className="time-select-colon">:</span>
      <MiniSelect
        value={minute}
        options={MINUTES}
        ariaLabel={`${ariaLabel}（分钟）`}
        disabled={disabled}
        onChange={(next) => onChange(`${hour}:${next}`)}
      />
    </div>
  );
}
