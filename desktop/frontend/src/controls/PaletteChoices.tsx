import type { CSSProperties } from "react";
import { panelPaletteChoices, resolvePanelPalette, type PaletteChoice } from "../styles/palettes";

export interface PaletteChoicesProps {
  label: string;
  value: string;
  busy?: boolean;
  options: readonly PaletteChoice[];
  onChange: (id: string) => void;
}

export function PaletteChoices({ label, value, busy = false, options, onChange }: PaletteChoicesProps) {
  return (
    <div className="palette-choices" role="group" aria-label={label}>
      {options.map((option) => {
        const chosen = option.id === value;
        return (
          <button
            key={option.id}
            type="button"
            aria-label={option.label}
            aria-pressed={chosen}
            title={option.title ?? option.label}
            disabled={busy}
            className={chosen ? "palette-choice is-selected" : "palette-choice"}
            style={{ "--palette-swatch": option.color, "--palette-ink": option.ink } as CSSProperties}
            onClick={() => {
              if (!chosen) onChange(option.id);
            }}
          >
            <span className="palette-swatch">{chosen ? "✓" : null}</span>
          </button>
        );
      })}
    </div>
  );
}

export interface PanelPaletteChoicesProps {
  label: string;
  value: unknown;
  busy?: boolean;
  floating?: boolean;
  onChange: (id: string) => void;
}

// An id no longer in the table shows the default palette as chosen.
export function PanelPaletteChoices({
  label,
  value,
  busy = false,
  floating = false,
  onChange,
}: PanelPaletteChoicesProps) {
  return (
    <PaletteChoices
      label={label}
      value={resolvePanelPalette(value).id}
      busy={busy}
      options={panelPaletteChoices(floating)}
      onChange={onChange}
    />
  );
}
