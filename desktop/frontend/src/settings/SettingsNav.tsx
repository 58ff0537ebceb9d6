import type { ReactNode } from "react";
import { AppTopBar } from "../shared/TitleBars";
import type { WindowControls } from "../shared/windowControls";
import { MascotFaceIcon } from "../controls/controlIcons";
import {
  ArrowLeftIcon,
  CalendarIcon,
  CaretRightIcon,
  ChecklistIcon,
  ClipboardTextIcon,
  ClockIcon,
  DatabaseIcon,
  GearIcon,
  InfoIcon,
  SparkleIcon,
  SunIcon,
  TagIcon,
  UserCircleIcon,
} from "../icons/icons";
import { FeedbackReplyIcon, PlainCircleIcon, SidebarToggleIcon } from "./paneIcons";
import { paneSummary, type NavGroup, type NavItemId, type SummaryInput } from "./panes";
import { SettingsTexts as T } from "./texts";

// The settings page's navigation: the sidebar of a wide window and the index that stands for it
// in a narrow one, each row with the pane's icon, name and summary.

const ICONS: Record<NavItemId, (skin: unknown) => ReactNode> = {
  general: () => <GearIcon size={18} />,
  appearance: () => <SunIcon size={18} />,
  floatingBall: (skin) => (skin === "quibba" ? <MascotFaceIcon size={18} /> : <PlainCircleIcon size={18} />),
  reminder: () => <ClockIcon size={18} />,
  smartArrange: () => <SparkleIcon size={18} />,
  selectionCapture: () => <ClipboardTextIcon size={18} />,
  dateSource: () => <CalendarIcon size={18} />,
  categories: () => <TagIcon size={18} />,
  statuses: () => <ChecklistIcon size={18} />,
  dataBackup: () => <DatabaseIcon size={18} />,
  account: () => <UserCircleIcon size={18} />,
  about: () => <InfoIcon size={18} />,
  feedback: () => <FeedbackReplyIcon size={18} />,
};

interface NavProps {
  groups: NavGroup[];
  summaryInput: SummaryInput;
  skin: unknown;
  onSelect: (id: NavItemId) => void;
}

// A caption over a group, or a gap between groups without one.
function groupHead(caption: string | null, index: number, className: string) {
  if (caption) return <p className={className}>{caption}</p>;
  return index > 0 ? <div className="settings-nav-group-gap" aria-hidden="true" /> : null;
}

export function SettingsSidebar(
  props: NavProps & {
    selectedPane: NavItemId;
    collapsed: boolean;
    busy: boolean;
    onBack: () => void;
    onToggleCollapsed: () => void;
  },
) {
  const { collapsed } = props;
  const navButton = (item: { id: NavItemId; label: string }) => {
    const summary = paneSummary(item.id, props.summaryInput);
    const selected = item.id === props.selectedPane;
    const classes = ["sidebar-category", selected ? "is-selected" : "", summary ? "has-summary" : ""]
      .filter(Boolean)
      .join(" ");
    return (
      <button
        key={item.id}
        type="button"
        className={classes}
        aria-pressed={selected}
        title={summary ? `${item.label} · ${summary}` : item.label}
        onClick={() => props.onSelect(item.id)}
      >
        <span className="sidebar-category-icon">{ICONS[item.id](props.skin)}</span>
        <span className="sidebar-category-copy">
          <span className="sidebar-category-label">{item.label}</span>
          {summary && <span className="sidebar-category-summary">{summary}</span>}
        </span>
      </button>
    );
  };
  return (
    <nav className="sidebar settings-sidebar" aria-label={T.title}>
      {!collapsed && (
        <>
          <button type="button" className="sidebar-back" disabled={props.busy} onClick={props.onBack}>
            <ArrowLeftIcon size={16} />
            <span>返回</span>
          </button>
          {props.groups.map((group, index) => (
            <div key={index} className="settings-nav-group">
              {groupHead(group.caption, index, "sidebar-label sidebar-label-secondary")}
              {group.items.map(navButton)}
            </div>
          ))}
        </>
      )}
      <div className="sidebar-utilities">
        <button
          type="button"
          className="icon-action sidebar-collapse-toggle"
          aria-label={collapsed ? "展开侧栏" : "收起侧栏"}
          onClick={props.onToggleCollapsed}
        >
          <SidebarToggleIcon variant={collapsed ? "expand" : "collapse"} size={18} />
        </button>
        <button
          type="button"
          className="icon-action sidebar-settings"
          aria-label={T.title}
          onClick={() => props.onSelect("general")}
        >
          <GearIcon size={18} />
        </button>
      </div>
    </nav>
  );
}

export function NarrowIndex(props: NavProps) {
  return (
    <div className="narrow-groups">
      {props.groups.map((group, index) => (
        <div key={index} className="narrow-group">
          {groupHead(group.caption, index, "narrow-caption")}
          <div className="narrow-card">
            {group.items.map((item) => {
              const summary = paneSummary(item.id, props.summaryInput);
              return (
                <button
                  key={item.id}
                  type="button"
                  className="narrow-row"
                  data-pane={item.id}
                  onClick={() => props.onSelect(item.id)}
                >
                  <span className="narrow-row-icon">{ICONS[item.id](props.skin)}</span>
                  <span className="narrow-row-label">{item.label}</span>
                  {summary && <span className="narrow-row-summary">{summary}</span>}
                  <CaretRightIcon size={14} />
                </button>
              );
            })}
          </div>
        </div>
      ))}
    </div>
  );
}

// The main window's own title bar, as over the workspace: the brand mark switches the display mode
// (the shell hears it as an event) and the window buttons are the shell's.
export function SettingsTopBar({ displayMode, controls }: { displayMode: string; controls: WindowControls }) {
  const mode = displayMode === "workbench" ? "workbench" : "quick";
  return (
    <AppTopBar
      displayMode={mode}
      onToggleDisplayMode={() =>
        window.dispatchEvent(
          new CustomEvent("larkwell:switch-display-mode", {
            detail: mode === "quick" ? "workbench" : "quick",
          }),
        )
      }
      window={controls}
    />
  );
}
