import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent as ReactKeyboardEvent,
} from "react";
import {
  ArrowLeftIcon,
  BellIcon,
  CalendarIcon,
  CheckCircleIcon,
  CheckIcon,
  CloseIcon,
  InfoIcon,
  RefreshIcon,
  SparkleIcon,
} from "../icons/icons";
import { StepsIcon } from "../controls/controlIcons";
import { listKeys } from "../controls/focus";
import { AttachmentArea } from "../attachments/AttachmentArea";
import { DateDialog } from "../date-dialog/DateDialog";
import type { AttachmentMeta } from "../services/records";
import { monthDayClockText, parseTime } from "../shared/dates";
import { categoryKey, UNCATEGORISED_COLOUR } from "../tasks/categories";
import { DEFAULT_QUICK_DUE, type QuickDueSetting } from "../tasks/quickDue";
import { reminderParts, reminderTexts, type EditorDraft } from "./editorDraft";
import { SourcePicker, type SourceOption } from "./SourcePicker";
import type { RecognitionStage } from "./recognition";
import { smartRowView, type SmartStage } from "./smartRow";
import { dayRowView, editorReady, TaskEditorController, type ReminderDetail } from "./taskEditorController";
import "./editor.css";

export interface CategoryChoice {
  id: string;
  label: string;
  color: string | null;
}

export interface TaskEditorProps {
  variant: "full" | "quick";
  editing: boolean;
  draft: EditorDraft;
  originalDraft: EditorDraft | null;
  titleError: boolean;
  saving: boolean;
  addingAttachment: boolean;
  thumbnails: Record<string, string>;
  attachmentMeta: Record<string, AttachmentMeta>;
  sources: readonly SourceOption[];
  categories: readonly CategoryChoice[];
  quickDueOptions?: readonly QuickDueSetting[];
  remindRequest: number;
  reminderNextAt?: string | null;
  onChange: <K extends keyof EditorDraft>(field: K, value: EditorDraft[K]) => void;
  onSave: () => void;
  onCancel: () => void;
  onAddAttachments: (files: File[]) => void;
  onRemoveAttachment: (path: string) => void;
  onOpenAttachment: (path: string) => void;
  onNotice: (text: string) => void;
  onOpenSteps?: () => void;
  smartStage?: SmartStage;
  smartArrangeAvailable?: boolean;
  smartLabel?: string;
  smartRecognitionResult?: RecognitionStage | null;
  smartRecognitionAttachmentCount?: number;
  onStartSmartArrange?: () => void;
  onRetrySmartArrange?: () => void;
  onPasteScreenshot?: () => void;
  onArchive?: () => void;
  onDelete?: () => void;
  accountPanel?: React.ReactNode;
}

const DETAILS: ReminderDetail[] = ["full", "compact", "icon"];

function SmartRow(props: TaskEditorProps) {
  const macos = typeof document !== "undefined" && document.documentElement.dataset.platform === "macos";
  const view = smartRowView({
    editing: props.editing,
    stage: props.smartArrangeAvailable ? (props.smartStage ?? "idle") : "idle",
    available: props.smartArrangeAvailable === true,
    label: props.smartLabel,
    result: props.smartRecognitionResult ?? null,
    count: props.smartRecognitionAttachmentCount ?? 0,
    macos,
  });
  if (view.kind === "hint") return <p className="smart-row is-hint">{view.text}</p>;
  if (view.kind === "status") {
    return (
      <p className="smart-row is-on" role="status">
        <CheckCircleIcon size={16} />
        <span className="smart-row-text">{view.text}</span>
      </p>
    );
  }
  const icon =
    view.icon === "spin" ? (
      <RefreshIcon size={16} className="spin" />
    ) : view.icon === "info" ? (
      <InfoIcon size={16} />
    ) : view.icon === "success" ? (
      <CheckCircleIcon size={16} />
    ) : (
      <SparkleIcon size={16} />
    );
  const onClick = () => {
    if (view.action === "start") props.onStartSmartArrange?.();
    else if (view.action === "retry") props.onRetrySmartArrange?.();
    else props.onPasteScreenshot?.();
  };
  const handled =
    view.action === "start"
      ? props.onStartSmartArrange
      : view.action === "retry"
        ? props.onRetrySmartArrange
        : props.onPasteScreenshot;
  return (
    <button
      type="button"
      className={["smart-row", view.tone].filter(Boolean).join(" ")}
      aria-keyshortcuts={view.shortcut ?? undefined}
      disabled={!handled}
      onClick={onClick}
    >
      {icon}
      <span className="smart-row-text">{view.text}</span>
      {view.keys && (
        <span className="smart-row-keys" aria-hidden="true">
          {view.keys.map((key) => (
            <kbd key={key}>{key}</kbd>
          ))}
        </span>
      )}
    </button>
  );
}

function grow(field: HTMLTextAreaElement | null) {
  if (!field) return;
  field.style.height = "auto";
  field.style.height = `${field.scrollHeight + (field.offsetHeight - field.clientHeight)}px`;
}

// The snooze note: the next ring moved by "remind me later".
function snoozeNote(reminderAt: string, nextAt: string | null | undefined): string {
  const next = parseTime(nextAt);
  const parts = reminderParts(reminderAt);
  if (next === null || next <= Date.now()) return "";
  if (parts && parseTime(`${parts.day}T${parts.time}`) === next) return "";
  return `这次会响：${monthDayClockText(next)}（你点了「稍后再提醒」）`;
}

export function TaskEditor(props: TaskEditorProps) {
  const {
    variant,
    editing,
    draft,
    originalDraft,
    titleError,
    saving,
    addingAttachment,
    thumbnails,
    attachmentMeta,
    sources,
    categories,
    remindRequest,
    reminderNextAt,
    onChange,
    onSave,
    onCancel,
    onNotice,
    onOpenSteps,
  } = props;
  const quick =
    props.quickDueOptions && props.quickDueOptions.length > 0 ? props.quickDueOptions : DEFAULT_QUICK_DUE;
  const callbacks = { onChange, onNotice, onAddAttachments: props.onAddAttachments };
  const [controller] = useState(() => new TaskEditorController(draft, callbacks));
  controller.update(callbacks);
  const editorState = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const { mode, dateOpen, reminderOpen, categoryOpen, sourceOpen, dragDepth, detail } = editorState;
  const titleRef = useRef<HTMLTextAreaElement>(null);
  const noteRef = useRef<HTMLTextAreaElement>(null);
  const chipsRef = useRef<HTMLDivElement>(null);
  const categoryRef = useRef<HTMLDivElement>(null);
  const dateRowRef = useRef<HTMLDivElement>(null);
  const toolsRef = useRef<HTMLDivElement>(null);
  const reminderRef = useRef<HTMLSpanElement>(null);
  const pageRef = useRef<HTMLElement>(null);

  const ready = editorReady(editing, draft, originalDraft);
  const dragging = dragDepth > 0;

  useLayoutEffect(() => grow(titleRef.current), [draft.title]);
  // The editor opens on what it is for: the task's words.
  useEffect(() => {
    const title = titleRef.current;
    if (!title) return;
    title.focus({ preventScroll: true });
    title.setSelectionRange(title.value.length, title.value.length);
  }, []);
  useLayoutEffect(() => grow(noteRef.current), [draft.note]);

  const firstRemind = useRef(remindRequest);
  useEffect(() => {
    if (remindRequest !== firstRemind.current) controller.setReminderOpen(true);
  }, [remindRequest, controller]);

  // The reminder shows as much as fits beside the date tools; quick chips that do not fit into
  // their row are offered inside the date dialog instead.
  useLayoutEffect(() => {
    const measure = () => {
      const row = dateRowRef.current;
      const tools = toolsRef.current;
      const bell = reminderRef.current;
      if (row && tools && bell) {
        const style = getComputedStyle(row);
        const inner =
          row.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
        const controls = row.firstElementChild as HTMLElement | null;
        const gap = controls ? parseFloat(getComputedStyle(controls).columnGap) || 0 : 0;
        const was = row.dataset.reminderDetail;
        let chosen: ReminderDetail = "icon";
        for (const each of DETAILS) {
          row.dataset.reminderDetail = each;
          if (tools.scrollWidth + bell.getBoundingClientRect().width + gap <= inner + 0.5) {
            chosen = each;
            break;
          }
        }
        if (was !== undefined) row.dataset.reminderDetail = was;
        controller.setDetail(chosen);
      }
      const group = chipsRef.current;
      if (!group) return;
      const box = group.getBoundingClientRect();
      const hidden: number[] = [];
      group.querySelectorAll<HTMLElement>("[data-chip-index]").forEach((chip) => {
        const r = chip.getBoundingClientRect();
        if (chip.offsetParent === null || r.right > box.right + 0.5 || r.left < box.left - 0.5)
          hidden.push(Number(chip.dataset.chipIndex));
      });
      controller.setHiddenChips(hidden);
    };
    measure();
    window.addEventListener("resize", measure);
    const fonts = (document as Document & { fonts?: FontFaceSet }).fonts;
    let live = true;
    void fonts?.ready.then(() => {
      if (live) measure();
    });
    const observer =
      typeof ResizeObserver === "function" && dateRowRef.current ? new ResizeObserver(() => measure()) : null;
    if (observer && dateRowRef.current) observer.observe(dateRowRef.current);
    return () => {
      live = false;
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [
    quick,
    draft.dueDate,
    draft.dueTime,
    draft.startDate,
    draft.startTime,
    draft.repeat,
    draft.reminderAt,
    mode,
    variant,
    controller,
  ]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        onSave();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onSave]);

  // The overlay editor of an unchanged task closes on a press outside its panel.
  const idle =
    variant === "full" &&
    editing &&
    !ready &&
    !saving &&
    !addingAttachment &&
    props.smartStage !== "processing" &&
    !dateOpen &&
    !reminderOpen &&
    !sourceOpen &&
    !categoryOpen;
  useEffect(() => {
    if (!idle) return;
    const onPress = (event: PointerEvent) => {
      if (event.button !== 0) return;
      const page = pageRef.current;
      const panel = page?.closest(".task-detail-panel") ?? page;
      const target = event.target as Element | null;
      if (!panel || !target || panel.contains(target)) return;
      if (target.closest?.("[data-editor-overlay], .date-dialog-mask")) return;
      onCancel();
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [idle, onCancel]);

  // The category list by keys: opened by keys onto its chosen entry, the arrows move, Escape and a
  // choice give the focus back to its button (Escape goes no further: the editor stays open), and
  // Tab closes it.
  const categoryByKeys = useRef(false);
  useLayoutEffect(() => {
    if (!categoryOpen || !categoryByKeys.current) return;
    const menu = categoryRef.current?.querySelector(".quick-category-menu");
    (menu?.querySelector<HTMLElement>(".is-selected") ?? menu?.querySelector<HTMLElement>("button"))?.focus({
      preventScroll: true,
    });
  }, [categoryOpen]);
  const closeCategory = () => {
    const trigger = categoryRef.current?.querySelector<HTMLElement>(".quick-category-trigger");
    const inside = !!categoryRef.current
      ?.querySelector(".quick-category-menu")
      ?.contains(document.activeElement);
    controller.setCategoryOpen(false);
    if (inside) trigger?.focus({ preventScroll: true });
  };
  const onCategoryKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    listKeys(event, Array.from(event.currentTarget.querySelectorAll<HTMLElement>("[role=option]")), (by) => {
      if (by === "escape") return closeCategory();
      categoryRef.current
        ?.querySelector<HTMLElement>(".quick-category-trigger")
        ?.focus({ preventScroll: true });
      controller.setCategoryOpen(false);
    });
  };

  useEffect(() => {
    if (!categoryOpen) return;
    const onPress = (event: PointerEvent) => {
      if (!categoryRef.current?.contains(event.target as Node)) controller.setCategoryOpen(false);
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [categoryOpen, controller]);

  // What the chip shows, which its name carries too.
  const { modeWord, other, day, time, summary, chipText, chips, overflow } = dayRowView(
    draft,
    editorState,
    quick,
  );
  const reminder = reminderTexts(draft.reminderAt);
  const category = categories.find((c) => categoryKey(c.id) === categoryKey(draft.category));
  const categoryLabel = category?.label ?? "未分类";
  const stepCount = (draft.steps ?? []).filter((s) => s.text.trim() !== "").length;

  const toolbarLabel = editing ? "编辑任务工具栏" : "新增任务工具栏";
  const pageClass = [
    "mode-page",
    "add-page",
    variant === "quick" ? "quick-editor" : "",
    dragging ? "is-drop-active" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const dragHasFiles = (event: React.DragEvent) =>
    Array.from(event.dataTransfer?.types ?? []).includes("Files");

  return (
    <section
      ref={pageRef}
      className={pageClass}
      onDragEnter={(event) => {
        if (!dragHasFiles(event)) return;
        event.preventDefault();
        controller.dragEnter();
      }}
      onDragOver={(event) => {
        if (!dragHasFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
      }}
      onDragLeave={(event) => {
        if (dragHasFiles(event)) controller.dragLeave();
      }}
      onDrop={(event) => {
        if (!dragHasFiles(event)) return;
        event.preventDefault();
        controller.drop(Array.from(event.dataTransfer.files ?? []));
      }}
    >
      <section className="task-toolbar quick-task-toolbar" aria-label={toolbarLabel}>
        <button
          type="button"
          className="quick-toolbar-back"
          aria-label="取消并返回"
          title="取消并返回（不保存）· 也可按 Esc"
          onClick={onCancel}
        >
          <ArrowLeftIcon size={16} />
          取消
        </button>
        {editing && props.onArchive && (
          <button
            type="button"
            className="quick-toolbar-action is-archive"
            disabled={saving}
            onClick={props.onArchive}
          >
            搁置
          </button>
        )}
        {editing && props.onDelete && (
          <button
            type="button"
            className="quick-toolbar-action is-danger"
            disabled={saving}
            onClick={props.onDelete}
          >
            删除
          </button>
        )}
        <button
          type="button"
          className={`quick-toolbar-action ${ready ? "is-ready" : "is-placeholder"}`}
          aria-label="保存"
          aria-disabled={ready ? undefined : true}
          title={ready ? "保存（Ctrl+Enter）；取消请按 Esc" : editing ? "还没有修改" : "先填写任务内容"}
          onClick={() => {
            if (ready || !editing) onSave();
          }}
        >
          <CheckIcon size={14} />
          保存
        </button>
      </section>
      <div className="editor-scroll">
        <form
          className="task-editor-form task-form editor-form-layout"
          onSubmit={(event) => {
            event.preventDefault();
            onSave();
          }}
        >
          <SmartRow {...props} />
          <section className="form-section">
            <div className="form-label-row">
              <label className="form-label" htmlFor="task-title">
                任务内容
              </label>
              {onOpenSteps && (
                <button
                  type="button"
                  className="editor-steps-button"
                  disabled={saving}
                  aria-label={stepCount > 0 ? `${stepCount}步` : "步骤"}
                  title={stepCount > 0 ? `已设置${stepCount}个步骤，点击编辑` : "步骤"}
                  onClick={onOpenSteps}
                >
                  <StepsIcon size={14} />
                  {stepCount > 0 ? `${stepCount}步` : "步骤"}
                </button>
              )}
            </div>
            <div className="task-textarea-wrap">
              <textarea
                ref={titleRef}
                id="task-title"
                rows={2}
                className={`task-textarea${titleError ? " has-error" : ""}`}
                placeholder="要完成什么？"
                value={draft.title}
                onChange={(event) => onChange("title", event.target.value)}
              />
              <div ref={categoryRef} className="quick-category-field">
                <button
                  type="button"
                  className="quick-category-trigger"
                  aria-label={`分类：${categoryLabel}`}
                  title={`选择分类：${categoryLabel}`}
                  aria-haspopup="listbox"
                  aria-expanded={categoryOpen}
                  onClick={(event) => {
                    categoryByKeys.current = event.detail === 0;
                    controller.toggleCategory();
                  }}
                  onKeyDown={(event) => {
                    if (categoryOpen || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
                    event.preventDefault();
                    categoryByKeys.current = true;
                    controller.setCategoryOpen(true);
                  }}
                >
                  <span
                    className="quick-category-dot"
                    style={{ background: category?.color ?? UNCATEGORISED_COLOUR }}
                  />
                  {categoryLabel}
                </button>
                {categoryOpen && (
                  <div
                    className="quick-category-menu"
                    role="listbox"
                    aria-label="选择分类"
                    onKeyDown={onCategoryKey}
                  >
                    {categories.map((c) => {
                      const selected = categoryKey(c.id) === categoryKey(draft.category);
                      return (
                        <button
                          key={c.id}
                          type="button"
                          role="option"
                          aria-selected={selected}
                          className={`quick-category-option${selected ? " is-selected" : ""}`}
                          tabIndex={-1}
                          onClick={() => {
                            onChange("category", c.id);
                            closeCategory();
                          }}
                        >
                          <span
                            className="quick-category-dot"
                            style={{ background: c.color ?? UNCATEGORISED_COLOUR }}
                          />
                          {c.label}
                          {selected && <CheckIcon size={12} />}
                        </button>
                      );
                    })}
                  </div>
                )}
              </div>
            </div>
          </section>
          <section className="form-section">
            <label className="form-label" htmlFor="task-source">
              来源
            </label>
            <SourcePicker
              value={draft.customerName}
              sources={sources}
              onChange={(text) => onChange("customerName", text)}
              onOpenChange={controller.setSourceOpen}
            />
          </section>
          <section className="form-section">
            <div className="form-label-row">
              <span className="form-label">{`${modeWord}时间`}</span>
              <button
                type="button"
                className="form-label-switch"
                aria-label={`当前记录${modeWord}，点击切换到${other}`}
                title={`点击切换到${other}`}
                onClick={controller.switchMode}
              >
                {`切换到${other}`}
              </button>
            </div>
            <div
              ref={dateRowRef}
              className="quick-date-control editor-date-controls-container"
              data-reminder-detail={detail}
            >
              <div className="editor-date-controls">
                <div ref={toolsRef} className="quick-date-tools">
                  {day ? (
                    <span className="editor-date-chip-group">
                      <button
                        type="button"
                        className="date-chip is-selected editor-date-chip"
                        aria-label={`修改${modeWord}日期：${chipText}`}
                        title={[day, time, summary].filter(Boolean).join(" ")}
                        onClick={() => controller.setDateOpen(true)}
                      >
                        <CalendarIcon size={13} />
                        {chipText}
                      </button>
                      <button
                        type="button"
                        className="quick-date-clear"
                        aria-label={`取消${modeWord}日期`}
                        onClick={controller.clearDay}
                      >
                        <CloseIcon size={10} />
                      </button>
                    </span>
                  ) : (
                    <>
                      <div
                        ref={chipsRef}
                        className="quick-date-shortcuts"
                        role="group"
                        aria-label="快速设置日期"
                      >
                        {chips.map((chip, index) => (
                          <button
                            key={`${chip.label}-${index}`}
                            type="button"
                            data-chip-index={index}
                            className={`date-chip${index >= 3 ? " is-narrow-overflow" : ""}`}
                            onClick={() => controller.setDay({ date: chip.value, time: "", repeat: null })}
                          >
                            {chip.label}
                          </button>
                        ))}
                      </div>
                      <button
                        type="button"
                        className="quick-date-icon"
                        aria-label="选择具体日期"
                        title="选择具体日期"
                        onClick={() => controller.setDateOpen(true)}
                      >
                        <CalendarIcon size={14} />
                      </button>
                    </>
                  )}
                </div>
                <span ref={reminderRef} className="editor-reminder-group">
                  <button
                    type="button"
                    className={`quick-date-icon is-reminder${reminder ? " is-selected" : ""}`}
                    aria-label={reminder ? `提醒已设为 ${reminder.full}` : "提醒"}
                    title={reminder ? `提醒：${reminder.full}，点击修改` : "提醒"}
                    onClick={() => controller.setReminderOpen(true)}
                  >
                    <BellIcon size={14} />
                    {reminder ? (
                      <>
                        <span className="editor-reminder-summary">{reminder.summary}</span>
                        <span className="editor-reminder-compact">{reminder.compact}</span>
                      </>
                    ) : (
                      <span className="editor-reminder-label">提醒</span>
                    )}
                  </button>
                  {reminder && (
                    <button
                      type="button"
                      className="quick-date-clear"
                      aria-label="清除提醒"
                      onClick={() => onChange("reminderAt", "")}
                    >
                      <CloseIcon size={10} />
                    </button>
                  )}
                </span>
              </div>
            </div>
          </section>
          <section className="form-section">
            <label className="form-label" htmlFor="task-note">
              备注
            </label>
            <div className="task-textarea-wrap">
              <textarea
                ref={noteRef}
                id="task-note"
                rows={1}
                className="task-textarea is-note"
                value={draft.note}
                onChange={(event) => onChange("note", event.target.value)}
              />
            </div>
          </section>
          <AttachmentArea
            paths={draft.attachmentPaths}
            meta={attachmentMeta}
            thumbnails={thumbnails}
            dragging={dragging}
            adding={addingAttachment}
            disabled={addingAttachment}
            onAdd={props.onAddAttachments}
            onRemove={props.onRemoveAttachment}
            onOpen={props.onOpenAttachment}
          />
          {props.accountPanel && (
            <section className="form-section editor-account-panel">{props.accountPanel}</section>
          )}
        </form>
      </div>
      {dateOpen && (
        <DateDialog
          kind={mode}
          date={day}
          time={time}
          repeat={mode === "due" ? draft.repeat : null}
          overflowDates={overflow}
          onDraft={controller.setDay}
          onClose={() => controller.setDateOpen(false)}
        />
      )}
      {reminderOpen && (
        <DateDialog
          kind="reminder"
          date={reminderParts(draft.reminderAt)?.day ?? ""}
          time={reminderParts(draft.reminderAt)?.time ?? ""}
          snoozeNote={snoozeNote(draft.reminderAt, reminderNextAt)}
          onDraft={controller.setReminder}
          onClose={() => controller.setReminderOpen(false)}
        />
      )}
    </section>
  );
}
