import type { RefObject } from "react";
import { Icon } from "./FeedbackIcon";
import type { FeedbackState } from "./feedbackStore";

// The centre's title row: refresh, the menu of diagnostics choices, and close (back to the chat
// while a screenshot is shown large).

export interface FeedbackHeaderProps {
  headingId: string;
  viewing: boolean;
  hasAccount: boolean;
  canExport: boolean;
  s: FeedbackState;
  menuOpen: boolean;
  exporting: boolean;
  moreRef: RefObject<HTMLButtonElement | null>;
  onRefresh: () => void;
  onToggleMenu: () => void;
  onToggleDiagnostics: () => void;
  onExport: () => void;
  onClose: () => void;
}

// Arrows, Home and End walk the menu's enabled items.
function walkMenu(event: React.KeyboardEvent<HTMLDivElement>) {
  const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("button:not([disabled])"));
  const at = items.indexOf(document.activeElement as HTMLElement);
  let next = -1;
  if (event.key === "ArrowDown") next = (at + 1) % items.length;
  else if (event.key === "ArrowUp") next = (at - 1 + items.length) % items.length;
  else if (event.key === "Home") next = 0;
  else if (event.key === "End") next = items.length - 1;
  if (next < 0 || items.length === 0) return;
  event.preventDefault();
  items[next].focus();
}

export function FeedbackHeader(props: FeedbackHeaderProps) {
  const { viewing, hasAccount, s } = props;
  return (
    <header className="larkwell-feedback-header">
      <h2 id={props.headingId}>{viewing ? "截图预览" : "反馈中心"}</h2>
      <div className="larkwell-feedback-header-actions">
        {hasAccount && !viewing && (
          <button
            type="button"
            className="larkwell-feedback-tool larkwell-feedback-refresh"
            aria-label="刷新反馈"
            title="刷新反馈"
            disabled={s.loading || s.sending || s.preparingImages}
            onClick={props.onRefresh}
          >
            <Icon name="refresh" />
          </button>
        )}
        {(hasAccount || props.canExport) && !viewing && (
          <div className="larkwell-feedback-menu-host">
            <button
              ref={props.moreRef}
              type="button"
              className="larkwell-feedback-tool"
              aria-label="更多操作"
              title="更多"
              aria-haspopup="menu"
              aria-expanded={props.menuOpen}
              onClick={props.onToggleMenu}
            >
              <Icon name="more" />
            </button>
            {props.menuOpen && (
              <div className="larkwell-feedback-menu" role="menu" onKeyDown={walkMenu}>
                {hasAccount && (
                  <button
                    type="button"
                    role="menuitemcheckbox"
                    aria-checked={s.includeDiagnostics}
                    disabled={s.sending}
                    title="勾选后，仅在点击发送时附带版本、系统、字体和浮球等技术环境。不含待办内容、附件或密钥，不会自动发送。你主动添加的截图会随本条反馈发送。"
                    onClick={props.onToggleDiagnostics}
                  >
                    <span className="larkwell-feedback-menu-check">
                      {s.includeDiagnostics && <Icon name="check" size={14} />}
                    </span>
                    附带技术诊断
                  </button>
                )}
                {props.canExport && (
                  <button type="button" role="menuitem" disabled={props.exporting} onClick={props.onExport}>
                    {props.exporting ? "正在导出…" : "导出诊断"}
                  </button>
                )}
              </div>
            )}
          </div>
        )}
        <button
          type="button"
          className="larkwell-feedback-tool larkwell-feedback-close"
          aria-label={viewing ? "返回聊天" : "关闭反馈中心"}
          title={viewing ? "返回聊天" : "关闭反馈中心"}
          onClick={props.onClose}
        >
          <Icon name="close" />
        </button>
      </div>
    </header>
  );
}
