import { useEffect, useMemo, useState, type CSSProperties, type ReactNode } from "react";
import { ArrowRightIcon, CheckIcon, UndoIcon } from "../../icons/icons";
import type { TodoTask } from "../../services/records";
import type { WorkflowInfo } from "../../tasks/workflowInfo";
import { MonthNavigator, RangeDateField } from "./MonthNavigator";
import {
  completedDetail,
  cutRecordDays,
  dayHeading,
  headingsWithYear,
  recordDays,
  selectRecords,
  type RecordBasis,
  type RecordFilter,
  type RecordRange,
} from "./recordRules";
import "./records.css";

// The overview's "记录" tab: the tasks day by day by completion, creation or due date, over a
// month, the whole history or a chosen range.

const PAGE = 30;

export interface WorkRecordsProps {
  tasks: readonly TodoTask[];
  month: string;
  basis: RecordBasis;
  range: RecordRange;
  from: string;
  to: string;
  onMonthChange: (month: string) => void;
  onBasisChange: (basis: RecordBasis) => void;
  onRangeChange: (range: RecordRange) => void;
  onFromChange: (day: string) => void;
  onToChange: (day: string) => void;
  selectedTaskId: string | null;
  busyTaskIds: readonly string[];
  allBusy: boolean;
  colorOf: (task: TodoTask) => string;
  categoryLabelOf: (task: TodoTask) => string;
  stageLabelOf: (task: TodoTask) => string;
  renderActions?: (task: TodoTask, busy: boolean) => ReactNode;
  onPlainAction?: (task: TodoTask, action: "reopen" | "start" | "complete") => void;
  onEdit: (task: TodoTask) => void;
}

function stateLabel(task: TodoTask): string {
  if (task.archivedAt) return "已搁置";
  if (task.status === "completed") return "已完成";
  return task.status === "pending" ? "未开始" : "进行中";
}

export function WorkRecords(props: WorkRecordsProps) {
  const { tasks, month, basis, range, from, to } = props;
  const filter = useMemo<RecordFilter>(
    () => ({ basis, range, month, from, to }),
    [basis, range, month, from, to],
  );
  const records = useMemo(() => selectRecords(tasks, filter), [tasks, filter]);
  const [limit, setLimit] = useState(PAGE);
  useEffect(() => setLimit(PAGE), [basis, range, month, from, to]);
  const days = useMemo(() => cutRecordDays(recordDays(records, basis), limit), [records, basis, limit]);
  const withYear = headingsWithYear(filter);
  const busy = new Set(props.busyTaskIds);

  return (
    <section className="work-record-views wr-record-view" aria-label="工作记录">
      <div className="wr-record-toolbar">
        <MonthNavigator
          month={month}
          onMonthChange={props.onMonthChange}
          range={range}
          onRangeChange={props.onRangeChange}
        >
          {range === "custom" && (
            <span className="wr-custom-range">
              <RangeDateField
                name="开始日期"
                value={from}
                onChange={(day) => {
                  props.onFromChange(day);
                  if (to !== "" && day > to) props.onToChange(day);
                }}
              />
              <span aria-hidden="true">至</span>
              <RangeDateField
                name="结束日期"
                value={to}
                minDate={from || undefined}
                onChange={props.onToChange}
              />
            </span>
          )}
        </MonthNavigator>
        <label className="wr-record-basis">
          <span className="visually-hidden">记录日期依据</span>
          <select
            aria-label="记录日期依据"
            value={basis}
            onChange={(event) => props.onBasisChange(event.target.value as RecordBasis)}
          >
            <option value="completedAt">完成时间</option>
            <option value="createdAt">创建时间</option>
            <option value="dueAt">交付时间</option>
          </select>
        </label>
      </div>
      {records.length === 0 ? (
        <p className="wr-empty">当前范围暂无记录，试试其他日期。</p>
      ) : (
        <>
          {days.map((day) => (
            <section key={day.key} className="wr-record-day" aria-label={dayHeading(day.key, withYear)}>
              <h3 className="wr-record-day-heading">{dayHeading(day.key, withYear)}</h3>
              {day.tasks.map((task) => {
                const taskBusy = props.allBusy || busy.has(task.id);
                const detail = [props.categoryLabelOf(task), completedDetail(task)]
                  .filter((part) => part !== "")
                  .join(" · ");
                return (
                  <article
                    key={task.id}
                    className={`wr-record${props.selectedTaskId === task.id ? " is-selected" : ""}`}
                    data-task-id={task.id}
                    onClick={(event) => {
                      if ((event.target as HTMLElement).closest("button, a, input, select, textarea")) return;
                      props.onEdit(task);
                    }}
                  >
                    <span
                      className="wr-record-dot"
                      style={{ "--wr-task-color": props.colorOf(task) } as CSSProperties}
                      aria-hidden="true"
                    />
                    <button
                      type="button"
                      className="wr-record-title"
                      aria-label={`编辑${task.title}`}
                      onClick={() => props.onEdit(task)}
                    >
                      <span className="wr-record-title-text">{task.title}</span>
                      {detail !== "" && <span className="wr-record-detail">{detail}</span>}
                    </button>
                    <span className="wr-stage-label">{props.stageLabelOf(task) || stateLabel(task)}</span>
                    <div className="wr-record-actions" role="group" aria-label="记录操作">
                      {props.renderActions ? (
                        props.renderActions(task, taskBusy)
                      ) : (
                        <PlainAction task={task} busy={taskBusy} onAction={props.onPlainAction} />
                      )}
                    </div>
                  </article>
                );
              })}
            </section>
          ))}
          {records.length > limit && (
            <button type="button" className="wr-load-more" onClick={() => setLimit((n) => n + PAGE)}>
              加载更多
            </button>
          )}
        </>
      )}
    </section>
  );
}

function PlainAction({
  task,
  busy,
  onAction,
}: {
  task: TodoTask;
  busy: boolean;
  onAction?: (task: TodoTask, action: "reopen" | "start" | "complete") => void;
}) {
  const [label, action] =
    task.status === "completed"
      ? (["撤回", "reopen"] as const)
      : task.status === "pending"
        ? (["开始", "start"] as const)
        : (["完成", "complete"] as const);
  return (
    <button
      type="button"
      className="wr-record-action"
      disabled={busy}
      onClick={() => onAction?.(task, action)}
    >
      {label}
      {task.title}
    </button>
  );
}

// The workspace's actions on a record: the step its workflow offers, and the step back.
export function RecordActions({
  task,
  info,
  busy,
  onAction,
  onUndoStage,
}: {
  task: TodoTask;
  info: WorkflowInfo;
  busy: boolean;
  onAction: (action: "reopen" | "start" | "complete") => void;
  onUndoStage: () => void;
}) {
  const completed = task.status === "completed";
  const pending = task.status === "pending";
  const label = completed ? info.undoLabel : info.advanceLabel;
  const title = completed ? info.undoTitle : info.advanceTitle;
  return (
    <>
      {!completed && info.canUndo && (
        <button
          type="button"
          className="wr-record-action"
          aria-label={`${info.undoLabel} ${task.title}`}
          title={info.undoTitle}
          disabled={busy}
          onClick={onUndoStage}
        >
          <UndoIcon size={15} />
        </button>
      )}
      <button
        type="button"
        className="wr-record-action"
        aria-label={`${label} ${task.title}`}
        title={title}
        disabled={busy}
        onClick={() => onAction(completed ? "reopen" : pending ? "start" : "complete")}
      >
        {completed ? (
          <UndoIcon size={15} />
        ) : pending ? (
          <span aria-hidden="true">▷</span>
        ) : info.advanceKind === "next" ? (
          <ArrowRightIcon size={15} />
        ) : (
          <CheckIcon size={15} />
        )}
      </button>
    </>
  );
}
