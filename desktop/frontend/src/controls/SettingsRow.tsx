import type { ReactNode } from "react";
import { MascotFaceIcon } from "./controlIcons";

export interface SettingsRowProps {
  title: ReactNode;
  hint?: ReactNode;
  control?: ReactNode;
  stacked?: boolean;
  quibbaBadge?: boolean;
  children?: ReactNode;
}

export function SettingsRow({
  title,
  hint,
  control,
  stacked = false,
  quibbaBadge = false,
  children,
}: SettingsRowProps) {
  return (
    <div className={stacked ? "settings-row is-stacked" : "settings-row"}>
      <div>
        {quibbaBadge && (
          <span className="settings-row-badge" role="img" aria-label="奎芭独有" title="奎芭独有">
            <MascotFaceIcon size={18} />
          </span>
        )}
        <strong>{title}</strong>
        {hint !== undefined && hint !== null && hint !== "" && <span>{hint}</span>}
      </div>
      {control !== undefined && control !== null && <div className="settings-control">{control}</div>}
      {children}
    </div>
  );
}
