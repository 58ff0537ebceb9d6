import type { ReactNode } from "react";

export function SettingsSubsection({ title, children }: { title?: ReactNode; children?: ReactNode }) {
  return (
    <section className="settings-subsection">
      {title !== undefined && title !== null && <h2 className="settings-subsection-title">{title}</h2>}
      {children}
    </section>
  );
}

export function SettingsPaneSection({
  hidden,
  headerControl,
  children,
}: {
  hidden?: boolean;
  headerControl?: ReactNode;
  children?: ReactNode;
}) {
  if (hidden) return null;
  return (
    <section className="settings-pane is-current">
      {headerControl}
      {children}
    </section>
  );
}
