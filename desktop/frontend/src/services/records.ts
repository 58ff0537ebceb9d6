// The records that cross the command boundary, as the back end writes them.

export type TodoStatus = "pending" | "in_progress" | "completed";

export interface TodoStep {
  id: string;
  text: string;
  completed: boolean;
}

export interface StepCompletion {
  previousStatus: TodoStatus;
  triggerStepId: string;
}

export type RepeatUnit = "day" | "week" | "month" | "year";

export interface RepeatRule {
  unit: RepeatUnit;
  interval: number;
  anchor: string;
  weekdays: number[];
  monthDay: number | "last" | null;
  until: string | null;
  mode: "fixed" | "completion";
}

export interface RepeatCompletion {
  childId: string;
  childVersion: number;
  previousReminderAt: string | null;
}

export type WorkflowStageIcon =
  | "circle"
  | "dots"
  | "clock"
  | "flag"
  | "star"
  | "checklist"
  | "circle-alert"
  | "circle-plus"
  | "circle-question"
  | "circle-star"
  | "hourglass";

export interface WorkflowStage {
  id: string;
  name: string;
  icon?: WorkflowStageIcon; // none on the fixed first and last stage
  hidden: boolean;
}

export interface WorkflowDefinition {
  revision: number;
  stages: WorkflowStage[];
}

export interface WorkflowHistoryEntry {
  stageId: string;
  startedAt: string;
  completedAt: string;
}

export interface WorkflowTaskState {
  stageId: string;
  startedAt: string;
  history: WorkflowHistoryEntry[];
}

export interface TodoTask {
  workflow?: WorkflowTaskState;
  repeat: RepeatRule | null;
  repeatCompletion: RepeatCompletion | null;
  repeatSourceId: string | null;
  id: string;
  steps: TodoStep[];
  stepCompletion?: StepCompletion;
  customerName: string;
  category: string;
  title: string;
  note: string;
  status: TodoStatus;
  createdAt: string;
  receivedAt: string;
  startAt: string | null;
  dueAt: string | null;
  reminderAt: string | null;
  reminderRevision: number;
  reminderNextAt: string | null;
  urgentAt: string | null;
  waitingAt: string | null;
  completedAt: string | null;
  attachmentPaths: string[];
  updatedAt: string;
  archivedAt: string | null;
}

// What the first answer of a long list carries of each task, what orders, filters and counts the
// lists, as an array: id, customerName, category, status, createdAt, receivedAt, startAt, dueAt,
// urgentAt, waitingAt, completedAt, updatedAt, of the workflow state its stage, and reminderAt
// (which the floating ball's tips read).
export type TaskHead = [
  id: string,
  customerName: string,
  category: string,
  status: TodoStatus,
  createdAt: string,
  receivedAt: string,
  startAt: string | null,
  dueAt: string | null,
  urgentAt: string | null,
  waitingAt: string | null,
  completedAt: string | null,
  updatedAt: string,
  workflow: Pick<WorkflowTaskState, "stageId"> | null,
  reminderAt: string | null,
];

export interface TodoDraft {
  repeat?: RepeatRule | null;
  steps?: TodoStep[];
  completedStepId?: string | null;
  customerName: string;
  category?: string;
  title: string;
  note: string;
  receivedAt: string;
  startAt?: string | null;
  dueAt?: string | null;
  reminderAt?: string | null;
  attachmentPaths: string[];
}

export type ThemeSetting = "system" | "light" | "dark";
export type PanelPaletteId = "default" | "apricot" | "blue" | "pink" | "sage";
export type SketchPaletteId = "blue" | "orange" | "black" | "white" | "green";
export type AiProvider = "deepseek" | "qwen" | "glm";

export interface QuickDueOption {
  label: string;
  days: number;
}

// The members are those the back end keeps; every view reads them defensively, since stored
// values may come from an older version or another device.
export interface AppSettings {
  theme: ThemeSetting;
  panelPalette: PanelPaletteId;
  panelOpacity: number;
  windowLevel: "normal" | "top";
  pinnedToDesktop: boolean;
  startWithWindows: boolean;
  startMinimized: boolean;
  floatingBallEnabled: boolean;
  floatingBallSkin: "classic" | "quibba";
  floatingBallPalette: PanelPaletteId;
  floatingBallSketch: boolean;
  floatingBallSketchPalette: SketchPaletteId;
  floatingBallEdgeHide: boolean;
  floatingBallOpenOn: "hover" | "click";
  floatingBallTalk: boolean;
  floatingBallDrop: boolean;
  floatingBallDoubleClick: boolean;
  floatingBallTaskLimit: number;
  closeAction: "tray" | "exit";
  taskReminderEnabled: boolean;
  dailyReminderEnabled: boolean;
  dailyReminderTime: string;
  quickDueOptions: QuickDueOption[];
  aiProvider: AiProvider;
  customerLabel: string;
  todoTabOrder: unknown;
  todoTabLabels: unknown;
  todoTabHidden: unknown;
  syncEnabled: boolean;
  autoBackupEnabled: boolean;
  autoBackupKeep: number;
  autoBackupFrequency: "daily" | "weekly";
  lastAutoBackupAt: string | null;
  reminderSnoozeMinutes: number;
  todoSortOrder: "due" | "added";
  quietHoursEnabled: boolean;
  quietHoursStart: string;
  quietHoursEnd: string;
}

export interface CategoryEntry {
  originalName: string;
  displayName: string;
  hidden: boolean;
  builtIn: boolean;
  color: string | null;
  activeCount: number;
}

export interface CustomerEntry {
  originalName: string;
  displayName: string;
  activeCount: number;
}

export interface SettingsSnapshot {
  settings: AppSettings;
  customers: CustomerEntry[];
  categories: CategoryEntry[];
  keyConfigured: Record<AiProvider, boolean>;
  dataDirectory: string;
  screenshotDirectory: string;
  dataDirectoryIsDefault: boolean;
  screenshotDirectoryIsDefault: boolean;
  storageRoot: string | null;
  version: string;
}

export interface AttachmentMeta {
  name: string;
  size: number;
}

// The attachments a clipboard save stored, and what of the clipboard it could not save beside them.
export interface ClipboardSaveAnswer {
  ids: string[];
  notice: string | null;
}

export type RecognitionResult =
  | { kind: "ai"; draft: Partial<TodoDraft>; message?: string }
  | { kind: "local"; draft: Partial<TodoDraft>; message: string; failure?: boolean }
  | { kind: "empty"; message: string };

export interface DirectoryPreview {
  token: string;
  kind: "storage" | "data" | "screenshots";
  source: string;
  destination: string;
  message: string;
}

export interface DirectoryChangeResult {
  snapshot: SettingsSnapshot;
  message: string;
  missingAttachmentCount: number;
}

export interface ExportResult {
  message: string;
  missingAttachmentCount: number;
}

export interface BackupNowResult extends ExportResult {
  path: string;
}

export interface BackupImportPreview {
  token: string;
  fileName: string;
  taskCount: number;
  attachmentCount: number;
  missingAttachmentCount: number;
  message: string;
}

export interface SyncStatus {
  enabled: boolean;
  pendingPush: number;
  lastPushAt: string | null;
}

export interface SyncReport {
  pushed: number;
  conflicts: number;
  pulled: number;
  appliedRemote: number;
  skipped: number;
  navigationChanged: boolean;
  navigationWarning: string | null;
  stepsWarning: string | null;
  repeatWarning: string | null;
  pushWarning: string | null;
}
