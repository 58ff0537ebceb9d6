import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type HTMLAttributes,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  type Ref,
} from "react";
import { ancestorsOf, focusLost, menuMove, returnFocus } from "../../controls/focus";
import { Portal } from "../../controls/Portal";
import { EyeSlashIcon, GearIcon, PencilIcon, PlusIcon } from "../../icons/icons";
import { allowNativeMenu } from "../../shared/contextMenuGate";
import { CATEGORY_PALETTE, categoryKey } from "../../tasks/categories";
import type { PageId, PageTab } from "../page/pageRules";
import { RenameField, StatusNav, type TabRename } from "./StatusNav";
import "./sidebar.css";

// The workbench's navigation column beside the main surface: the new-task button, the focus and
// status pages, the categories with their colours, the menu that renames, recolours or hides them,
// and the footer with the collapse toggle and the settings button.

export interface SidebarSource {
  id: string;
  label: string;
  color: string;
}

// ---- the frame ----

interface TooltipState {
  text: string;
  keys: string[];
  placement: "top" | "right";
  x: number;
  y: number;
}

function tooltipAllowed(button: HTMLElement, collapsed: boolean, visible: boolean): boolean {
  const special =
    button.classList.contains("mode-switch-button") || button.classList.contains("sidebar-collapse-toggle");
  if (!visible) return special;
  if (collapsed) return true;
  return special || button.closest(".sidebar-utilities") !== null;
}

function useFrameTooltip(
  rootRef: React.RefObject<HTMLDivElement | null>,
  collapsed: boolean,
  visible: boolean,
  enabled: boolean,
) {
  const [tip, setTip] = useState<TooltipState | null>(null);
  useEffect(() => {
    const root = rootRef.current;
    if (!root || !enabled) return;
    // The button the tooltip belongs to: when a re-render takes it away (its panel closes, its row
    // goes with a saved card) no pointer or focus event comes, and the tooltip must go with it.
    let anchor: HTMLElement | null = null;
    const showFor = (target: EventTarget | null) => {
      const button =
        target instanceof Element ? (target.closest("button[data-tooltip]") as HTMLElement | null) : null;
      if (!button || !root.contains(button) || !tooltipAllowed(button, collapsed, visible)) return false;
      anchor = button;
      const box = button.getBoundingClientRect();
      const text = button.dataset.tooltip ?? "";
      const keys = (button.dataset.tooltipKeys ?? "").split(" ").filter(Boolean);
      if (button.closest(".sidebar-utilities") && !collapsed && visible) {
        setTip({ text, keys, placement: "top", x: Math.max(30, box.left + box.width / 2), y: box.top - 8 });
      } else {
        const y = Math.min(Math.max(box.top + box.height / 2, 24), window.innerHeight - 24);
        setTip({ text, keys, placement: "right", x: box.right + 10, y });
      }
      return true;
    };
    const hide = () => {
      anchor = null;
      setTip(null);
    };
    const removed = new MutationObserver(() => {
      if (anchor && !anchor.isConnected) hide();
    });
    removed.observe(root, { childList: true, subtree: true });
    const onOver = (event: PointerEvent) => {
      if (event.pointerType === "touch") return;
      if (!showFor(event.target)) hide();
    };
    const onFocus = (event: FocusEvent) => {
      if (!showFor(event.target)) hide();
    };
    const onOutside = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !root.contains(event.target)) hide();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") hide();
    };
    root.addEventListener("pointerover", onOver);
    root.addEventListener("focusin", onFocus);
    root.addEventListener("focusout", hide);
    root.addEventListener("click", hide);
    document.addEventListener("pointermove", onOutside);
    document.addEventListener("pointerdown", onOutside);
    window.addEventListener("resize", hide);
    window.addEventListener("scroll", hide, true);
    document.addEventListener("keydown", onKey);
    return () => {
      removed.disconnect();
      root.removeEventListener("pointerover", onOver);
      root.removeEventListener("focusin", onFocus);
      root.removeEventListener("focusout", hide);
      root.removeEventListener("click", hide);
      document.removeEventListener("pointermove", onOutside);
      document.removeEventListener("pointerdown", onOutside);
      window.removeEventListener("resize", hide);
      window.removeEventListener("scroll", hide, true);
      document.removeEventListener("keydown", onKey);
      setTip(null);
    };
  }, [rootRef, collapsed, visible, enabled]);
  return tip;
}

export function WorkspaceFrame({
  sidebar,
  footer,
  main,
  sidebarCollapsed,
  sidebarVisible,
  tooltipEnabled = true,
  surfaceRef,
  surfaceProps,
  behind = false,
}: {
  sidebar: ReactNode;
  footer: ReactNode;
  main: ReactNode;
  sidebarCollapsed: boolean;
  sidebarVisible: boolean;
  tooltipEnabled?: boolean;
  surfaceRef?: Ref<HTMLDivElement>;
  surfaceProps?: HTMLAttributes<HTMLDivElement>;
  // Behind a page that takes its place (the quick editor): kept in the document, laid out as it
  // was and out of sight and reach, so that closing that page shows the list as it stood.
  behind?: boolean;
}) {
  const rootRef = useRef<HTMLDivElement>(null);
  const tip = useFrameTooltip(rootRef, sidebarCollapsed, sidebarVisible, tooltipEnabled);
  const track = !sidebarVisible ? "0px" : sidebarCollapsed ? "58px" : "240px";
  const classes = ["workspace"];
  if (sidebarCollapsed) classes.push("is-sidebar-collapsed");
  if (!sidebarVisible) classes.push("is-sidebar-hidden");
  return (
    <div
      ref={rootRef}
      className={classes.join(" ")}
      style={{ "--sidebar-track": track } as CSSProperties}
      data-behind={behind || undefined}
      aria-hidden={behind || undefined}
      inert={behind || undefined}
    >
      <aside
        className="wide-sidebar"
        aria-label="任务状态导航"
        inert={!sidebarVisible ? true : undefined}
        aria-hidden={!sidebarVisible ? true : undefined}
      >
        <div className="sidebar-inner">
          <div className="sidebar-navigation">{sidebar}</div>
          {footer}
        </div>
      </aside>
      <div ref={surfaceRef} className="main-surface" {...surfaceProps}>
        {main}
      </div>
      {tip && (
        <Portal>
          <div
            className="sidebar-tooltip"
            role="tooltip"
            data-placement={tip.placement}
            style={{ left: tip.x, top: tip.y }}
          >
            <span>{tip.text}</span>
            {tip.keys.map((key) => (
              <span key={key} className="tooltip-key">
                {key}
              </span>
            ))}
          </div>
        </Portal>
      )}
    </div>
  );
}

// ---- the sidebar's content ----

interface MenuState {
  kind: "category" | "status";
  id: string;
  label: string;
  color?: string;
  customized?: boolean;
  x: number;
  y: number;
}

export interface SidebarNavigationProps {
  focusTabs: readonly PageTab[];
  tabs: readonly PageTab[];
  activeView: PageId;
  activeStageId: string | null;
  onSelectView: (page: PageId, stageId?: string) => void;
  countsKnown?: boolean;
  sources: readonly SidebarSource[];
  activeSource: string;
  sourceCounts: ReadonlyMap<string, number>;
  onSelectSource: (id: string) => void;
  onNewTask: () => void;
  sidebarCollapsed: boolean;
  onToggleStatusManager?: () => void;
  onToggleCategoryManager?: () => void;
  onExpandSidebar?: () => void;
  onRenameCategory?: (id: string, name: string) => void;
  onSetCategoryColor?: (id: string, colour: string) => void;
  onHideCategory?: (id: string) => void;
  onRenameStatus?: (page: PageId, name: string) => void;
  onResetStatusLabel?: (page: PageId) => void;
  customStatuses?: readonly string[];
  overviewActive?: boolean;
  overviewCount?: number;
  onSelectOverview?: () => void;
}

// Four rounded squares in a grid: the overview's mark.
export function OverviewIcon({ size = 18 }: { size?: number }) {
  const cell = (x: number, y: number) =>
    `M${x + 96} ${y}h224a96 96 0 0 1 96 96v224a96 96 0 0 1-96 96H${x + 96}a96 96 0 0 1-96-96V${y + 96}a96 96 0 0 1 96-96Zm0 72a24 24 0 0 0-24 24v224a24 24 0 0 0 24 24h224a24 24 0 0 0 24-24V${y + 96}a24 24 0 0 0-24-24Z`;
  return (
    <svg
      width={size}
      height={size}
      viewBox="-104 -104 1232 1232"
      fill="currentColor"
      aria-hidden="true"
      focusable="false"
    >
      <path d={[cell(0, 0), cell(608, 0), cell(0, 608), cell(608, 608)].join("")} fillRule="evenodd" />
    </svg>
  );
}

export function SidebarNavigation(props: SidebarNavigationProps) {
  const {
    focusTabs,
    tabs,
    activeView,
    activeStageId,
    onSelectView,
    countsKnown = true,
    sources,
    activeSource,
    sourceCounts,
    onSelectSource,
  } = props;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [renaming, setRenaming] = useState<
    (TabRename & { kind: "category" | "status"; start: string }) | null
  >(null);

  const openMenu = (event: ReactMouseEvent, next: Omit<MenuState, "x" | "y">) => {
    if (allowNativeMenu(event.nativeEvent)) return;
    event.preventDefault();
    setMenu({ ...next, x: event.clientX, y: event.clientY });
  };
  const startRename = (kind: "category" | "status", id: string, label: string) => {
    setMenu(null);
    if (props.sidebarCollapsed) props.onExpandSidebar?.();
    setRenaming({ kind, id, value: label, start: label });
  };
  const commitRename = () => {
    const current = renaming;
    setRenaming(null);
    if (!current) return;
    const value = current.value.trim();
    if (value === "" || value === current.start.trim()) return;
    if (current.kind === "category") props.onRenameCategory?.(current.id, value);
    else props.onRenameStatus?.(current.id as PageId, value);
  };
  const statusMenuAllowed = !!(props.onRenameStatus || props.onResetStatusLabel);
  const statusRename = renaming?.kind === "status" ? renaming : null;
  const shownSources = sources.filter((source) => (sourceCounts.get(categoryKey(source.id)) ?? 0) > 0);

  return (
    <>
      <div className="sidebar-pinned">
        <button
          type="button"
          className="sidebar-new-task"
          // Named by its text while the text shows (a name must hold what the button reads), by
          // the label on the collapsed rail.
          aria-label={props.sidebarCollapsed ? "新增待办" : undefined}
          aria-keyshortcuts="Control+N"
          data-tooltip="新增待办"
          data-tooltip-keys="Ctrl N"
          data-focus-start
          onClick={props.onNewTask}
        >
          <PlusIcon size={18} weight="bold" />
          <span className="sidebar-new-task-text">新增待办</span>
          <span className="sidebar-new-task-keys" aria-hidden="true">
            <span className="shortcut-key">Ctrl</span>
            <span className="shortcut-key">N</span>
          </span>
        </button>
      </div>
      <div className="sidebar-scroll">
        {(focusTabs.length > 0 || props.onSelectOverview) && (
          <>
            <div className="sidebar-label sidebar-label-secondary sidebar-label-row">
              <span>焦点</span>
            </div>
            <div className="sidebar-today-entry">
              <StatusNav
                tabs={focusTabs}
                activeView={activeView}
                activeStageId={activeStageId}
                countsKnown={countsKnown}
                onSelect={onSelectView}
                overviewActive={props.overviewActive}
                vertical
              >
                {props.onSelectOverview && (
                  <button
                    type="button"
                    className={`status-tab sidebar-overview-entry${props.overviewActive ? " is-active" : ""}`}
                    aria-label={countsKnown ? `总览 ${props.overviewCount ?? 0}` : "总览"}
                    aria-current={props.overviewActive ? "page" : undefined}
                    data-tooltip="总览"
                    onClick={props.onSelectOverview}
                  >
                    <span className="status-tab-icon" aria-hidden="true">
                      <OverviewIcon />
                    </span>
                    <span className="status-tab-label" data-text="总览">
                      总览
                    </span>
                    {countsKnown && <span className="status-count">{props.overviewCount ?? 0}</span>}
                  </button>
                )}
              </StatusNav>
            </div>
          </>
        )}
        <div className="sidebar-label sidebar-label-row">
          <span>状态</span>
          {props.onToggleStatusManager && (
            <button
              type="button"
              className="sidebar-label-tool"
              aria-label="管理状态显示"
              data-tooltip="管理状态显示"
              onClick={props.onToggleStatusManager}
            >
              <GearIcon size={15} />
            </button>
          )}
        </div>
        <StatusNav
          tabs={tabs.filter((tab) => tab.id !== "today")}
          activeView={activeView}
          activeStageId={activeStageId}
          countsKnown={countsKnown}
          onSelect={onSelectView}
          overviewActive={props.overviewActive}
          vertical
          onItemContextMenu={
            statusMenuAllowed
              ? (event, tab) =>
                  openMenu(event, {
                    kind: "status",
                    id: tab.id,
                    label: tab.label,
                    customized: props.customStatuses?.includes(tab.id) === true,
                  })
              : undefined
          }
          renaming={statusRename}
          onRenameChange={(value) => setRenaming((was) => (was ? { ...was, value } : was))}
          onRenameCommit={commitRename}
          onRenameCancel={() => setRenaming(null)}
        />
        <div className="sidebar-label sidebar-label-row">
          <span>分类</span>
          {props.onToggleCategoryManager && (
            <button
              type="button"
              className="sidebar-label-tool"
              aria-label="管理分类显示"
              data-tooltip="管理分类显示"
              onClick={props.onToggleCategoryManager}
            >
              <GearIcon size={15} />
            </button>
          )}
        </div>
        <div className="sidebar-categories">
          <button
            type="button"
            className={`sidebar-category${activeSource === "all" ? " is-selected" : ""}`}
            aria-pressed={activeSource === "all"}
            aria-label="全部"
            data-tooltip="全部"
            onClick={() => onSelectSource("all")}
          >
            <span className="category-dot all-dot" aria-hidden="true" />
            <span className="sidebar-category-name">全部</span>
          </button>
          {shownSources.map((source) => {
            const uncategorised = source.id === "";
            const selected = activeSource !== "all" && categoryKey(activeSource) === categoryKey(source.id);
            if (renaming?.kind === "category" && renaming.id === source.id) {
              return (
                <div key={`c:${source.id}`} className="sidebar-category-row">
                  <RenameField
                    label={source.label}
                    value={renaming.value}
                    maxLength={20}
                    onChange={(value) => setRenaming((was) => (was ? { ...was, value } : was))}
                    onCommit={commitRename}
                    onCancel={() => setRenaming(null)}
                  />
                </div>
              );
            }
            return (
              <div
                key={`c:${source.id}`}
                className="sidebar-category-row"
                onContextMenu={
                  !uncategorised && props.onRenameCategory
                    ? (event) =>
                        openMenu(event, {
                          kind: "category",
                          id: source.id,
                          label: source.label,
                          color: source.color,
                        })
                    : undefined
                }
              >
                <button
                  type="button"
                  className={`sidebar-category${selected ? " is-selected" : ""}`}
                  aria-pressed={selected}
                  aria-label={source.label}
                  data-tooltip={source.label}
                  onClick={() => onSelectSource(source.id)}
                >
                  <span
                    className={uncategorised ? "category-dot all-dot" : "category-dot"}
                    style={
                      uncategorised ? undefined : ({ "--category-color": source.color } as CSSProperties)
                    }
                    aria-hidden="true"
                  />
                  <span className="sidebar-category-name">{source.label}</span>
                </button>
              </div>
            );
          })}
        </div>
      </div>
      {menu && (
        <SidebarItemMenu
          menu={menu}
          onClose={() => setMenu(null)}
          onRename={() => startRename(menu.kind, menu.id, menu.label)}
          onSetColor={(colour) => {
            setMenu(null);
            props.onSetCategoryColor?.(menu.id, colour);
          }}
          onHide={() => {
            setMenu(null);
            props.onHideCategory?.(menu.id);
          }}
          onResetStatus={() => {
            setMenu(null);
            props.onResetStatusLabel?.(menu.id as PageId);
          }}
        />
      )}
    </>
  );
}

export function menuPosition(
  kind: "category" | "status",
  customized: boolean,
  x: number,
  y: number,
  viewport: { width: number; height: number },
) {
  const w = kind === "category" ? 214 : 196;
  const h = kind === "category" ? 172 : customized ? 112 : 76;
  return {
    left: Math.max(8, Math.min(x, viewport.width - w - 8)),
    top: Math.max(8, Math.min(y, viewport.height - h - 8)),
  };
}

function SidebarItemMenu({
  menu,
  onClose,
  onRename,
  onSetColor,
  onHide,
  onResetStatus,
}: {
  menu: MenuState;
  onClose: () => void;
  onRename: () => void;
  onSetColor: (colour: string) => void;
  onHide: () => void;
  onResetStatus: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const position = menuPosition(menu.kind, menu.customized === true, menu.x, menu.y, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  // The first item takes the focus; once the menu is gone, the row it was opened from has it again
  // (unless a rename field took it meanwhile).
  useLayoutEffect(() => {
    const opener = focusLost() ? null : (document.activeElement as HTMLElement);
    const menuElement = ref.current;
    menuElement?.querySelector("button")?.focus();
    return () => {
      if (focusLost() || menuElement?.contains(document.activeElement))
        returnFocus(opener, ancestorsOf(opener));
    };
  }, []);
  useEffect(() => {
    const onDown = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !ref.current?.contains(event.target)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onClose();
    };
    document.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [onClose]);
  const name = menu.kind === "category" ? `${menu.label}分类操作` : `${menu.label}状态操作`;
  const current = (menu.color ?? "").toLowerCase();
  return (
    <Portal>
      <div
        ref={ref}
        className="popover category-context-menu"
        role="menu"
        aria-label={name}
        style={{ left: position.left, top: position.top }}
        onContextMenu={(event) => event.preventDefault()}
        onKeyDown={(event) => {
          const buttons = [...(ref.current?.querySelectorAll("button") ?? [])];
          const next = menuMove(
            event.key,
            buttons.indexOf(document.activeElement as HTMLButtonElement),
            buttons.length,
          );
          if (next < 0) return;
          event.preventDefault();
          buttons[next].focus();
        }}
      >
        <button type="button" role="menuitem" onClick={onRename}>
          <PencilIcon size={16} />
          重命名
        </button>
        {menu.kind === "category" && (
          <>
            <div className="category-color-picker" role="group" aria-label="分类颜色">
              <span className="category-color-caption">颜色</span>
              {CATEGORY_PALETTE.map((colour) => (
                <button
                  key={colour}
                  type="button"
                  role="menuitemradio"
                  className={`category-swatch${current === colour ? " is-selected" : ""}`}
                  aria-checked={current === colour}
                  aria-label={`使用颜色 ${colour}`}
                  style={{ "--swatch-color": colour } as CSSProperties}
                  onClick={() => onSetColor(colour)}
                />
              ))}
            </div>
            <button type="button" role="menuitem" onClick={onHide}>
              <EyeSlashIcon size={16} />
              隐藏分类
            </button>
          </>
        )}
        {menu.kind === "status" && menu.customized && (
          <button type="button" role="menuitem" onClick={onResetStatus}>
            恢复默认名称
          </button>
        )}
      </div>
    </Portal>
  );
}

// ---- the footer ----

export function SidebarFooter({
  sidebarCollapsed,
  canExpandSidebar = true,
  onToggleSidebar,
  onOpenSettings,
}: {
  sidebarCollapsed: boolean;
  canExpandSidebar?: boolean;
  onToggleSidebar: () => void;
  onOpenSettings?: () => void;
}) {
  const name = sidebarCollapsed ? "展开导航" : "收起导航";
  return (
    <div className="sidebar-utilities">
      {!(sidebarCollapsed && !canExpandSidebar) && (
        <button
          type="button"
          className="sidebar-collapse-toggle"
          aria-label={name}
          data-tooltip={name}
          data-tooltip-keys="Ctrl B"
          aria-expanded={!sidebarCollapsed}
          onClick={onToggleSidebar}
        >
          <SidebarToggleIcon variant={sidebarCollapsed ? "expand" : "collapse"} />
        </button>
      )}
      {onOpenSettings && (
        <button
          type="button"
          className="sidebar-settings-toggle"
          aria-label="打开设置"
          data-tooltip="设置"
          onClick={onOpenSettings}
        >
          <GearIcon size={22} />
        </button>
      )}
    </div>
  );
}

function SidebarToggleIcon({ variant }: { variant: "expand" | "collapse" | "plain" }) {
  return (
    <svg
      width={15}
      height={15}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      aria-hidden="true"
      focusable="false"
    >
      <rect x={2.2} y={2.2} width={19.6} height={19.6} rx={7} />
      <path d="M15.4 2.2v19.6" />
      {variant !== "plain" && (
        <path
          className="panel-arrow"
          d={variant === "collapse" ? "M11.3 8.3 7.6 12l3.7 3.7" : "M8.7 8.3 12.4 12l-3.7 3.7"}
          strokeLinecap="round"
          strokeLinejoin="round"
        />
      )}
    </svg>
  );
}
