import { useState, type ReactNode } from "react";
import { GearIcon, MinusIcon, PushPinIcon, RestoreIcon, SquareIcon, CloseIcon } from "../icons/icons";
import { Portal } from "../controls/Portal";
import { BrandMark } from "./BrandMark";
import { DRAG_REGION } from "./dragRegion";
import logoUrl from "../assets/larkwell-logo.png";
import { DEFAULT_WINDOW_CONTROLS, type WindowControls } from "./windowControls";
import { pinLabel, titleDate } from "./windowLabels";
import "./chrome.css";

// The main window's two title bars: the shell's own while the snapshot loads or failed, and the
// app top bar that the workspace and the settings page draw, with the mode switch, the drag
// region and the window buttons.

const drag = { [DRAG_REGION]: "" };

// The title bar's line drawings: 18 px in a 24-unit box, stroked in the current colour.
function LineIcon({ children }: { children: ReactNode }) {
  return (
    <svg
      width={18}
      height={18}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export function ThemeLineIcon() {
  return (
    <LineIcon>
      <circle cx={12} cy={12} r={4} />
      <path d="M12 2v2m0 16v2M2 12h2m16 0h2M5 5l1.5 1.5m11 11L19 19M5 19l1.5-1.5m11-11L19 5" />
    </LineIcon>
  );
}

function SettingsLineIcon() {
  return (
    <LineIcon>
      <path d="M10.3 3h3.4l.5 2.4 1.7.9 2.2-1 2.4 2.4-1 2.2.9 1.7 2.4.5v3.4l-2.4.5-.9 1.7 1 2.2-2.4 2.4-2.2-1-1.7.9-.5 2.4h-3.4l-.5-2.4-1.7-.9-2.2 1-2.4-2.4 1-2.2-.9-1.7L3 13.7v-3.4l2.4-.5.9-1.7-1-2.2 2.4-2.4 2.2 1 1.7-.9z" />
      <circle cx={12} cy={12} r={3} />
    </LineIcon>
  );
}

export function UpdateLineIcon() {
  return (
    <LineIcon>
      <path d="M12 3v10" />
      <path d="m8.5 9.5 3.5 3.5 3.5-3.5" />
      <path d="M5 16v2.2A1.8 1.8 0 0 0 6.8 20h10.4a1.8 1.8 0 0 0 1.8-1.8V16" />
    </LineIcon>
  );
}

// An outlined speech bubble, its tail at the lower left, holding a smile.
export function FeedbackReplyIcon({ size = 18 }: { size?: number }) {
  return (
    <svg
      className="feedback-reply-icon"
      width={size}
      height={size}
      viewBox="0 0 1024 1024"
      fill="currentColor"
      aria-hidden="true"
      focusable="false"
    >
      <path
        fillRule="evenodd"
        d="M512 112c-231 0-416 160-416 360 0 101 47 192 124 257l-40 167a24 24 0 0 0 35 27l178-96c38 9 78 13 119 13 231 0 416-160 416-360S743 112 512 112zm0 64c200 0 352 134 352 296S712 768 512 768c-39 0-77-5-113-15a32 32 0 0 0-23 3l-122 66 27-112a32 32 0 0 0-12-33C199 620 160 549 160 472c0-162 152-296 352-296z"
      />
      <path d="M356 500a32 32 0 0 1 43 14c23 44 66 70 113 70s90-26 113-70a32 32 0 1 1 57 29c-34 66-98 105-170 105s-136-39-170-105a32 32 0 0 1 14-43z" />
    </svg>
  );
}

export function ShellTitleBar({
  controls,
  hasSnapshot,
  settingsOpen,
  workspaceBusy,
  settingsButtonRef,
  now = new Date(),
}: {
  controls: WindowControls;
  hasSnapshot: boolean;
  settingsOpen: boolean;
  workspaceBusy: boolean;
  settingsButtonRef?: React.Ref<HTMLButtonElement>;
  now?: Date;
}) {
  const date = titleDate(now);
  const unread = controls.feedbackUnread === true;
  const settingsName = unread ? "反馈有新回复" : "设置";
  const pin = pinLabel(controls);
  return (
    <header className="ostrel-titlebar">
      <div className="ostrel-title-date" {...drag} title={date} aria-label={`今天 ${date}`}>
        <img className="ostrel-title-logo" src={logoUrl} alt="Larkwell" {...drag} />
        <span className="ostrel-title-date-text" {...drag}>
          {date}
        </span>
      </div>
      <div className="ostrel-title-tools">
        <button
          type="button"
          className="ostrel-icon-button"
          aria-label="切换明暗主题"
          title="切换明暗主题"
          disabled={!hasSnapshot || controls.busy}
          onClick={controls.onToggleTheme}
        >
          <ThemeLineIcon />
        </button>
        <button
          ref={settingsButtonRef}
          type="button"
          className={`ostrel-icon-button feedback-settings-entry${unread ? " has-feedback-reply" : ""}`}
          aria-label={settingsName}
          title={settingsName}
          disabled={!hasSnapshot || settingsOpen || workspaceBusy}
          onClick={controls.onOpenSettings}
        >
          {unread ? <FeedbackReplyIcon /> : <SettingsLineIcon />}
        </button>
        <button
          type="button"
          className="ostrel-icon-button"
          aria-label={pin}
          title={pin}
          aria-pressed={controls.pinned}
          disabled={!hasSnapshot || controls.busy || controls.desktopPinned}
          onClick={controls.onTogglePin}
        >
          <LineIcon>
            <path d="M8 3h8M9 3v6l-3 4h12l-3-4V3M12 13v8" />
          </LineIcon>
        </button>
        <button
          type="button"
          className="ostrel-icon-button"
          aria-label="最小化"
          title="最小化"
          onClick={controls.onMinimize}
        >
          <LineIcon>
            <path d="M5 12h14" />
          </LineIcon>
        </button>
        <button
          type="button"
          className="ostrel-icon-button ostrel-close-button"
          aria-label={controls.closeLabel}
          title={controls.closeLabel}
          onClick={controls.onClose}
        >
          <LineIcon>
            <path d="m6 6 12 12M18 6 6 18" />
          </LineIcon>
        </button>
      </div>
    </header>
  );
}

function ModeSwitchButton({
  displayMode,
  onToggle,
}: {
  displayMode: "quick" | "workbench";
  onToggle?: () => void;
}) {
  const [tip, setTip] = useState<{ x: number; y: number } | null>(null);
  const name = displayMode === "workbench" ? "返回快捷面板" : "进入工作台";
  const show = (element: HTMLElement) => {
    const box = element.getBoundingClientRect();
    setTip({ x: box.right + 10, y: box.top + box.height / 2 });
  };
  return (
    <>
      <button
        type="button"
        className="mode-switch-button"
        data-workspace-layout-control=""
        aria-label={name}
        onClick={onToggle}
        onPointerEnter={(event) => show(event.currentTarget)}
        onPointerLeave={() => setTip(null)}
        onFocus={(event) => show(event.currentTarget)}
        onBlur={() => setTip(null)}
      >
        <BrandMark />
      </button>
      {tip && (
        <Portal>
          <div
            className="sidebar-tooltip"
            role="tooltip"
            data-placement="right"
            style={{ left: tip.x, top: tip.y }}
          >
            {name}
          </div>
        </Portal>
      )}
    </>
  );
}

export function WindowActions({
  window: controls,
  closeLabel,
}: {
  window: WindowControls;
  closeLabel: string;
}) {
  const unread = controls.feedbackUnread === true;
  const pin = pinLabel(controls);
  const maximized = controls.maximized === true;
  return (
    <div className="window-actions" data-workspace-layout-control="" role="group" aria-label="窗口工具">
      {controls.updateAvailable && controls.onOpenUpdate && (
        <button
          type="button"
          className="chrome-icon window-update-entry"
          aria-label="发现新版本"
          title="发现新版本"
          onClick={controls.onOpenUpdate}
        >
          <UpdateLineIcon />
        </button>
      )}
      {controls.onOpenSettings && (
        <button
          type="button"
          className={`chrome-icon app-utility feedback-settings-entry${unread ? " has-feedback-reply" : ""}`}
          aria-label={unread ? "反馈有新回复" : "打开设置"}
          title={unread ? "反馈有新回复" : "设置"}
          onClick={controls.onOpenSettings}
        >
          {unread ? <FeedbackReplyIcon size={18} /> : <GearIcon size={19} />}
        </button>
      )}
      <button
        type="button"
        className={`chrome-icon${controls.pinned ? " is-active" : ""}`}
        aria-label={pin}
        title={pin}
        aria-pressed={controls.pinned}
        disabled={controls.busy || controls.desktopPinned}
        onClick={controls.onTogglePin}
      >
        <PushPinIcon size={17} weight={controls.pinned ? "fill" : "regular"} />
      </button>
      <button
        type="button"
        className="chrome-icon"
        aria-label="最小化窗口"
        title="最小化"
        onClick={controls.onMinimize}
      >
        <MinusIcon size={16} />
      </button>
      <button
        type="button"
        className="chrome-icon"
        aria-label={maximized ? "还原窗口" : "最大化窗口"}
        title={maximized ? "还原" : "最大化"}
        disabled={controls.busy}
        onClick={controls.onMaximize}
      >
        {maximized ? <RestoreIcon size={16} /> : <SquareIcon size={15} />}
      </button>
      <button
        type="button"
        className="chrome-icon"
        aria-label={closeLabel}
        title={closeLabel}
        onClick={controls.onClose}
      >
        <CloseIcon size={16} />
      </button>
    </div>
  );
}

export function AppTopBar({
  displayMode,
  onToggleDisplayMode,
  window: controls = DEFAULT_WINDOW_CONTROLS,
  closeLabel,
}: {
  displayMode: "quick" | "workbench";
  onToggleDisplayMode?: () => void;
  window?: WindowControls;
  closeLabel?: string;
}) {
  return (
    <header className="app-topbar">
      <div className="app-topbar-brand">
        <ModeSwitchButton displayMode={displayMode} onToggle={onToggleDisplayMode} />
      </div>
      <div
        className="desktop-drag-region app-topbar-drag-region"
        aria-hidden="true"
        data-workspace-layout-control=""
        {...(controls.busy ? {} : drag)}
      />
      <WindowActions window={controls} closeLabel={closeLabel ?? controls.closeLabel ?? "关闭窗口"} />
    </header>
  );
}
