import { useEffect, useId, useRef, type ReactNode } from "react";
import { CloseIcon } from "../icons/icons";
import { useModalSurface } from "./modal";
import { Portal } from "./Portal";

export interface ConfirmDialogProps {
  title: string;
  message?: ReactNode;
  children?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm?: () => void;
  onCancel: () => void;
  onClose?: () => void;
  cancelDisabled?: boolean;
  className?: string;
  selfEscape?: boolean;
}

function isComposing(event: KeyboardEvent) {
  return event.isComposing || event.keyCode === 229;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const {
    title,
    message,
    children,
    confirmLabel,
    cancelLabel = "取消",
    danger = false,
    busy = false,
    onConfirm,
    onCancel,
    onClose,
    cancelDisabled = false,
    className,
    selfEscape = false,
  } = props;
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const close = onClose ?? onCancel;
  const latest = useRef({ busy, close });
  latest.current = { busy, close };

  useModalSurface(dialogRef, () => {
    const dialog = dialogRef.current;
    const field = dialog?.querySelector<HTMLElement>(":is(input, textarea, select):not([disabled])");
    const action = dialog?.querySelector<HTMLElement>(".settings-dialog-actions button:not([disabled])");
    return field ?? action ?? dialog ?? null;
  });

  useEffect(() => {
    if (!selfEscape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || isComposing(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!latest.current.busy) latest.current.close();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [selfEscape]);

  const dialogClass = className ? `settings-dialog ${className}` : "settings-dialog";
  return (
    <Portal>
      <div
        className="settings-overlay"
        role="presentation"
        data-settings-escape={selfEscape ? "self" : undefined}
        onClick={(event) => {
          if (event.target === event.currentTarget && onClose && !busy) onClose();
        }}
      >
        <div
          ref={dialogRef}
          className={dialogClass}
          role="dialog"
          aria-modal="true"
          aria-labelledby={titleId}
          tabIndex={-1}
        >
          <div className="settings-dialog-heading">
            <h3 id={titleId} className="settings-dialog-title">
              {title}
            </h3>
            <button
              type="button"
              className="settings-dialog-close"
              aria-label="关闭"
              disabled={busy}
              onClick={close}
            >
              <CloseIcon size={16} />
            </button>
          </div>
          {message !== undefined && message !== null && <p className="settings-dialog-message">{message}</p>}
          {children}
          <div className="settings-dialog-actions">
            <button
              type="button"
              className="secondary-button"
              disabled={busy || cancelDisabled}
              onClick={onCancel}
            >
              {cancelLabel}
            </button>
            {confirmLabel && onConfirm && (
              <button
                type="button"
                className={danger ? "primary-button is-danger" : "primary-button"}
                disabled={busy}
                onClick={onConfirm}
              >
                {confirmLabel}
              </button>
            )}
          </div>
        </div>
      </div>
    </Portal>
  );
}
