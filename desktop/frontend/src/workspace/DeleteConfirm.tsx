import { useEffect, useId, useRef } from "react";
import { useModalSurface } from "../controls/modal";
import { Portal } from "../controls/Portal";

// The one question before a task is deleted for good.
export function DeleteConfirm({
  title,
  busy,
  onCancel,
  onConfirm,
}: {
  title: string;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const headingId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef(onCancel);
  cancelRef.current = onCancel;
  useModalSurface(
    dialogRef,
    () => dialogRef.current?.querySelector<HTMLElement>(".secondary-button") ?? null,
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      event.stopPropagation();
      cancelRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  return (
    <Portal>
      <div
        className="date-dialog-mask"
        role="presentation"
        onClick={(event) => {
          if (event.target === event.currentTarget) onCancel();
        }}
      >
        <div
          ref={dialogRef}
          className="date-dialog confirm-dialog"
          role="dialog"
          aria-modal="true"
          aria-labelledby={headingId}
          aria-label="删除"
        >
          <h3 id={headingId}>删除</h3>
          <p>
            「<span className="confirm-dialog-target">{title}</span>」删除后无法恢复。
          </p>
          <div className="confirm-dialog-actions">
            <button type="button" className="secondary-button" disabled={busy} onClick={onCancel}>
              取消
            </button>
            <button type="button" className="primary-button is-danger" disabled={busy} onClick={onConfirm}>
              {busy ? "删除中..." : "删除"}
            </button>
          </div>
        </div>
      </div>
    </Portal>
  );
}
