import { forwardRef, type CSSProperties, type ReactNode } from "react";
import type { AttachmentMeta, TodoTask, WorkflowDefinition } from "../services/records";
import type { CardActionId } from "../tasks/cardActions";
import { workflowInfo } from "../tasks/workflowInfo";
import { isBallHead } from "./ballList";
import { FloatingTaskRow, type RowIntent } from "./FloatingTaskRow";
import { NoticeCard } from "./NoticeCard";
import { panelRows, snoozeDetail } from "./panelRules";

// The panel beside the ball: the error line, then one of the picker, the standalone reminder
// card, the pomodoro's due card or the list of reminders and tasks.

export interface DueReminder {
  instanceId: string;
  taskId: string;
  title: string;
  customerName?: string;
}

export type ReminderAction = "open" | "start" | "complete" | "snooze" | "ignore";

export interface FloatingPanelProps {
  style: CSSProperties;
  error: string | null;
  // The picker or the pomodoro's due card, when one of them takes the panel.
  pomodoroView: { kind: "picker" | "due"; node: ReactNode } | null;
  reminderCard: DueReminder | null;
  reminders: DueReminder[];
  // Heads but for the tasks shown (ballList.ts).
  tasks: readonly TodoTask[];
  // Whether the tasks have been read: before then the panel says nothing of them.
  listed: boolean;
  taskLimit: number;
  workflow: WorkflowDefinition | null;
  workflowLoaded: boolean;
  busy: boolean;
  snoozeMinutes: number;
  customerLabel: unknown;
  attachmentNames: Record<string, AttachmentMeta>;
  now: number;
  onReminder: (reminder: DueReminder, action: ReminderAction) => void;
  onDismissReminderCard: () => void;
  onTaskAction: (task: TodoTask, action: CardActionId) => void;
  onOpenTask: (task: TodoTask, intent: RowIntent) => void;
  onOpenAttachment: (path: string) => void;
  onMenuOpen: (open: boolean) => void;
  onPointerEnter: () => void;
  onPointerLeave: () => void;
  onPointerMove: () => void;
}

export const FloatingPanel = forwardRef<HTMLDivElement, FloatingPanelProps>(
  function FloatingPanel(props, ref) {
    const { reminderCard, pomodoroView } = props;
    const reminderUp =
      (!pomodoroView || pomodoroView.kind === "due") &&
      (reminderCard !== null || pomodoroView?.kind === "due");

    const reminderNotice = (r: DueReminder, standalone: boolean) => {
      const task = props.tasks.find((t) => t.id === r.taskId);
      const info = task && props.workflow ? workflowInfo(task, props.workflow) : null;
      const action = task?.status === "in_progress" ? "complete" : "start";
      return (
        <NoticeCard
          key={r.instanceId}
          title={r.title}
          fact="提醒时间已到"
          reminder
          standalone={standalone}
          primary={{ action, label: info?.advanceLabel, kind: info?.advanceKind }}
          items={[
            { id: "snooze", label: "稍后提醒", detail: snoozeDetail(props.snoozeMinutes) },
            { id: "ignore", label: "忽略本次" },
          ]}
          onOpen={() => props.onReminder(r, "open")}
          onAction={(id) => props.onReminder(r, id as ReminderAction)}
          onDismiss={standalone ? props.onDismissReminderCard : undefined}
          onMenuOpen={props.onMenuOpen}
        />
      );
    };

    let body: ReactNode;
    if (pomodoroView?.kind === "picker") body = pomodoroView.node;
    else if (reminderCard) body = reminderNotice(reminderCard, true);
    else if (pomodoroView?.kind === "due") body = pomodoroView.node;
    else {
      const cards = props.reminders.slice(0, 3);
      const listed = panelRows(props.tasks, new Set(cards.map((r) => r.taskId)), props.taskLimit);
      // A row whose record has not come yet is left out until it does; it still counts against
      // "完活了！".
      const rows = listed.filter((task) => !isBallHead(task));
      body = (
        <>
          {cards.map((r) => reminderNotice(r, false))}
          {rows.length > 0 && (
            <div className={cards.length > 0 ? "ostrel-float-tasks after-reminders" : "ostrel-float-tasks"}>
              {rows.map((task) => (
                <FloatingTaskRow
                  key={task.id}
                  task={task}
                  workflow={props.workflow}
                  customerLabel={props.customerLabel}
                  attachmentNames={props.attachmentNames}
                  disabled={props.busy || !props.workflowLoaded}
                  now={props.now}
                  onOpen={(intent) => props.onOpenTask(task, intent)}
                  onAction={(action) => props.onTaskAction(task, action)}
                  onOpenAttachment={props.onOpenAttachment}
                  onMenuOpen={props.onMenuOpen}
                />
              ))}
            </div>
          )}
          {props.listed && cards.length === 0 && listed.length === 0 && (
            <p className="ostrel-float-empty">完活了！</p>
          )}
        </>
      );
    }

    return (
      <div
        ref={ref}
        className="ostrel-float-panel"
        role="region"
        aria-label={reminderUp ? "到点提醒" : "最近待办"}
        style={props.style}
        onPointerEnter={props.onPointerEnter}
        onPointerLeave={props.onPointerLeave}
        onPointerMove={props.onPointerMove}
      >
        {props.error && (
          <p className="ostrel-float-error" role="alert">
            {props.error}
          </p>
        )}
        {body}
      </div>
    );
  },
);
