import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { CloseIcon, DragHandleIcon, PlusIcon, TrashIcon } from "../icons/icons";
import { Portal } from "../controls/Portal";
import type { TodoStep } from "../services/records";
import { userMessageOr } from "../services/userError";
import { useManagedListReorder } from "../controls/ManagedListReorder";
import { cycleTab, isComposingKey } from "../pickers/dialogKeys";
import {
  cleanSteps,
  hasStepText,
  MAX_STEP_TEXT,
  MAX_STEPS,
  moveStep,
  newStep,
  sameSteps,
  stepPlaceholder,
} from "./stepRules";
import "./steps.css";

export type StepsOutcome = { ok: boolean; message?: string };

export interface StepsDialogProps {
  title: string;
  steps: readonly TodoStep[];
  updatedAt?: string | null;
  taskId?: string;
  initialEditing?: boolean;
  readOnly?: boolean;
  onCommit: (
    steps: TodoStep[],
    completedStepId: string | null,
    expectedUpdatedAt: string | null,
  ) => Promise<StepsOutcome>;
  onDraft?: (steps: TodoStep[]) => void;
  onClose: () => void;
  onRestore?: () => Promise<StepsOutcome>;
}

function grow(field: HTMLTextAreaElement | null) {
  if (!field) return;
  field.style.height = "auto";
  const border = field.offsetHeight - field.clientHeight;
  field.style.height = `${field.scrollHeight + Math.max(0, border)}px`;
}

export function StepsDialog(props: StepsDialogProps) {
  const {
    title,
    steps,
    updatedAt = null,
    taskId,
    initialEditing = false,
    readOnly = false,
    onCommit,
    onDraft,
    onClose,
    onRestore,
  } = props;
  const anyText = hasStepText(steps);
  const [editing, setEditing] = useState(!readOnly && (initialEditing || !anyText));
  const [rows, setRows] = useState<TodoStep[]>(() =>
    !readOnly && !anyText ? [newStep()] : steps.map((s) => ({ ...s })),
  );
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const baseline = useRef<TodoStep[]>(cleanSteps(steps));
  const expected = useRef<string | null>(updatedAt);
  const busy = useRef(false);
  const dialogRef = useRef<HTMLDivElement>(null);
  const focusRow = useRef<string | null>(null);
  const shownTitle = title.trim() || "新任务";

  // Modal: the app is inert while open; focus comes back to where it was, or to the task's card.
  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const ringHadFocus = !!previous?.closest(".task-step-ring, [data-step-ring]");
    const marked: HTMLElement[] = [];
    for (const app of Array.from(document.querySelectorAll<HTMLElement>(".larkwell-app"))) {
      if (!app.inert) {
        app.inert = true;
        marked.push(app);
      }
    }
    const dialog = dialogRef.current;
    (dialog?.querySelector<HTMLElement>(editing ? "textarea" : "button") ?? dialog)?.focus();
    return () => {
      for (const app of marked) app.inert = false;
      if (previous?.isConnected) previous.focus();
      else if (taskId) {
        const card = Array.from(document.querySelectorAll<HTMLElement>("[data-task-id]")).find(
          (el) => el.dataset.taskId === taskId,
        );
        const ring = ringHadFocus
          ? card?.querySelector<HTMLElement>(".task-step-ring, [data-step-ring]")
          : null;
        (ring ?? card)?.focus();
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per opening
  }, []);

  useLayoutEffect(() => {
    if (!focusRow.current) return;
    const field = dialogRef.current?.querySelector<HTMLTextAreaElement>(
      `[data-step-id="${focusRow.current}"] textarea`,
    );
    field?.focus();
    focusRow.current = null;
  }, [rows]);
  useLayoutEffect(() => {
    dialogRef.current?.querySelectorAll("textarea").forEach((field) => grow(field));
  }, [rows, editing]);
  // A narrower dialog wraps the texts onto more lines.
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog || typeof ResizeObserver !== "function") return;
    let width = dialog.getBoundingClientRect().width;
    const observer = new ResizeObserver(() => {
      const now = dialog.getBoundingClientRect().width;
      if (Math.abs(now - width) < 0.5) return;
      width = now;
      dialog.querySelectorAll("textarea").forEach((field) => grow(field));
    });
    observer.observe(dialog);
    return () => observer.disconnect();
  }, []);

  const commit = async (
    list: TodoStep[],
    completed: string | null,
    version: string | null,
    closeAfter: boolean,
  ) => {
    if (busy.current) return;
    busy.current = true;
    setSaving(true);
    setError("");
    try {
      const result = await onCommit(list, completed, version);
      if (result.ok) {
        if (closeAfter) onClose();
      } else setError(result.message ?? "步骤没有保存成功，请重试");
    } catch (caught) {
      setError(userMessageOr(caught, "步骤没有保存成功，请重试"));
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  const change = (next: TodoStep[]) => {
    setRows(next);
    setError("");
    onDraft?.(cleanSteps(next));
  };
  const reorder = useManagedListReorder({
    count: rows.length,
    rowSelector: ".steps-row",
    variableHeight: true,
    onReorder: (from, to) => change(moveStep(rows, from, to)),
  });
  const startEditing = () => {
    expected.current = updatedAt;
    baseline.current = cleanSteps(steps);
    setRows(steps.map((s) => ({ ...s })));
    setEditing(true);
  };
  const add = () => {
    if (saving || readOnly || rows.length >= MAX_STEPS) return;
    reorder.cancelDrag();
    if (!editing) {
      expected.current = updatedAt;
      baseline.current = cleanSteps(steps);
    }
    const row = newStep();
    focusRow.current = row.id;
    setEditing(true);
    change([...(editing ? rows : steps.map((s) => ({ ...s }))), row]);
  };
  const close = () => {
    if (busy.current) return;
    reorder.cancelDrag();
    if (editing && !onDraft) {
      const cleaned = cleanSteps(rows);
      if (!sameSteps(cleaned, baseline.current)) {
        void commit(cleaned, null, expected.current, true);
        return;
      }
    }
    onClose();
  };
  const tick = (step: TodoStep, done: boolean) => {
    if (editing || readOnly || saving) return;
    const next = steps.map((s) => (s.id === step.id ? { ...s, completed: done } : { ...s }));
    void commit(cleanSteps(next), done ? step.id : null, updatedAt, false);
  };

  // Escape ends a running drag first; only a second one closes.
  const latest = useRef({ close, reorder });
  latest.current = { close, reorder };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (isComposingKey(event)) return;
      if (latest.current.reorder.drag) latest.current.reorder.cancelDrag();
      else latest.current.close();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const shownSteps = steps.filter((s) => s.text.trim() !== "");
  const done = shownSteps.filter((s) => s.completed).length;
  return (
    <Portal>
      <div
        className="date-dialog-mask steps-dialog-mask"
        data-editor-overlay="steps"
        role="presentation"
        onPointerDown={(event) => {
          (event.currentTarget as HTMLElement).dataset.pressOnMask = String(
            event.target === event.currentTarget,
          );
        }}
        onClick={(event) => {
          if (
            (event.currentTarget as HTMLElement).dataset.pressOnMask === "true" &&
            event.target === event.currentTarget
          )
            close();
        }}
      >
        <div
          ref={dialogRef}
          className="date-dialog steps-dialog"
          role="dialog"
          aria-modal="true"
          aria-label={`${shownTitle}的步骤`}
          tabIndex={-1}
          onKeyDown={(event) => cycleTab(event, dialogRef.current)}
        >
          <div className="quick-date-dialog-head">
            <h3>{shownTitle}</h3>
            <button
              type="button"
              className="date-dialog-close"
              aria-label="关闭步骤弹窗"
              disabled={saving}
              onClick={close}
            >
              <CloseIcon size={14} />
            </button>
          </div>
          <ol
            ref={(element) => {
              reorder.listRef.current = element;
            }}
            className={[
              "steps-list",
              editing ? "is-editing" : "",
              reorder.drag ? "is-sorting" : "",
              reorder.settling ? "is-settling" : "",
            ]
              .filter(Boolean)
              .join(" ")}
          >
            {!editing && shownSteps.length === 0 && <li className="steps-empty">没有步骤</li>}
            {!editing &&
              shownSteps.map((step) => (
                <li key={step.id} className={`steps-row${step.completed ? " is-done" : ""}`}>
                  <input
                    type="checkbox"
                    checked={step.completed}
                    aria-label={step.text}
                    disabled={saving || readOnly}
                    onChange={(event) => tick(step, event.target.checked)}
                  />
                  <span className="steps-text" onClick={() => tick(step, !step.completed)}>
                    {step.text}
                  </span>
                </li>
              ))}
            {editing &&
              rows.map((row, index) => (
                <li
                  key={row.id}
                  className={`steps-row${reorder.drag?.from === index ? " is-dragging" : ""}`}
                  data-step-id={row.id}
                  style={
                    reorder.drag
                      ? { transform: `translateY(${reorder.offsetOf(index) ?? reorder.shiftOf(index)}px)` }
                      : undefined
                  }
                >
                  <textarea
                    rows={1}
                    className="steps-input"
                    aria-label={`步骤${index + 1}`}
                    maxLength={MAX_STEP_TEXT}
                    placeholder={stepPlaceholder(index)}
                    value={row.text}
                    disabled={saving}
                    onChange={(event) =>
                      change(
                        rows.map((r) =>
                          r.id === row.id ? { ...r, text: event.target.value.slice(0, MAX_STEP_TEXT) } : r,
                        ),
                      )
                    }
                  />
                  {(rows.length > 1 || row.text !== "") && (
                    <span className="steps-row-actions">
                      {rows.length > 1 && (
                        <button
                          type="button"
                          className="steps-drag-handle"
                          aria-label={`拖动排序步骤${index + 1}`}
                          title="拖动排序；方向键上下调整"
                          disabled={saving}
                          onPointerDown={(event) => {
                            if (!saving && !readOnly) reorder.beginDrag(event, index);
                          }}
                          onKeyDown={(event) => {
                            if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
                            event.preventDefault();
                            const to = event.key === "ArrowUp" ? index - 1 : index + 1;
                            if (to < 0 || to >= rows.length) return;
                            change(moveStep(rows, index, to));
                            requestAnimationFrame(() =>
                              dialogRef.current
                                ?.querySelector<HTMLElement>(`[data-step-id="${row.id}"] .steps-drag-handle`)
                                ?.focus(),
                            );
                          }}
                        >
                          <DragHandleIcon size={14} />
                        </button>
                      )}
                      <button
                        type="button"
                        className="steps-delete"
                        aria-label={`删除步骤${index + 1}`}
                        disabled={saving}
                        onClick={() => {
                          reorder.cancelDrag();
                          change(rows.filter((r) => r.id !== row.id));
                        }}
                      >
                        <TrashIcon size={14} />
                      </button>
                    </span>
                  )}
                </li>
              ))}
          </ol>
          {!editing && shownSteps.length > 0 && (
            <div className="steps-status-row">
              <span className="steps-status">{`已完成 ${done}/${shownSteps.length}`}</span>
              {!readOnly && (
                <button type="button" className="secondary-button" disabled={saving} onClick={startEditing}>
                  编辑
                </button>
              )}
            </div>
          )}
          {!readOnly && (
            <button
              type="button"
              className="steps-add"
              disabled={saving || rows.length >= MAX_STEPS}
              onClick={add}
            >
              <PlusIcon size={14} />
              添加一步
            </button>
          )}
          {saving && editing && <p className="steps-saving">正在保存步骤…</p>}
          {error && (
            <div className="steps-error" role="alert">
              <span>{error}</span>
              {editing && !onDraft && (
                <>
                  <button
                    type="button"
                    className="secondary-button"
                    onClick={() => void commit(cleanSteps(rows), null, expected.current, true)}
                  >
                    重试
                  </button>
                  <button type="button" className="secondary-button" onClick={onClose}>
                    放弃修改
                  </button>
                </>
              )}
            </div>
          )}
          {!editing && onRestore && (
            <div className="date-dialog-footer">
              <button
                type="button"
                className="secondary-button"
                disabled={saving}
                onClick={async () => {
                  if (busy.current) return;
                  busy.current = true;
                  setSaving(true);
                  try {
                    const result = await onRestore();
                    if (result.ok) onClose();
                    else setError(result.message ?? "");
                  } catch (caught) {
                    setError(userMessageOr(caught, "操作未完成，请稍后重试"));
                  } finally {
                    busy.current = false;
                    setSaving(false);
                  }
                }}
              >
                撤回完成
              </button>
            </div>
          )}
        </div>
      </div>
    </Portal>
  );
}
