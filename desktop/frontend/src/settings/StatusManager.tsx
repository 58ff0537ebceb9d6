import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
} from "react";
import { useManagedListReorder } from "../controls/ManagedListReorder";
import { Portal } from "../controls/Portal";
import { StageIcon } from "../icons/StageIcon";
import { DragHandleIcon, EyeIcon, EyeSlashIcon, TrashIcon } from "../icons/icons";
import type { WorkflowDefinition, WorkflowStage } from "../services/records";
import {
  clearTabLabel,
  normaliseTabHidden,
  normaliseTabLabels,
  normaliseTabOrder,
  setTabLabel,
  tabLabelsEqual,
  type TabKey,
  type TabLabels,
} from "../services/statusTabs";
import { STATUS_MANAGER_DEFAULT_NAMES, statusManagerDirty } from "../services/unsavedWork";
import { userMessageOr } from "../services/userError";
import { placeNextTo } from "../shared/popoverPlacement";
import { StatusIcon } from "../icons/StatusIcon";
import type { PaneKit } from "./paneKit";
import { PlusCircleIcon } from "./paneIcons";
import {
  iconGridMove,
  MAX_STAGES,
  moveStage,
  STAGE_ICON_CHOICES,
  stageNameError,
  stagesToSend,
} from "./workflowRules";

export interface WorkflowServices {
  getWorkflow: () => Promise<WorkflowDefinition>;
  setWorkflow: (stages: WorkflowStage[], expectedRevision: number) => Promise<WorkflowDefinition>;
}

export interface TodoTabSettings {
  todoTabOrder?: unknown;
  todoTabLabels?: unknown;
  todoTabHidden?: unknown;
  busy: boolean;
  onUpdate?: (patch: Record<string, unknown>) => Promise<{ ok: boolean; message?: string }>;
}

const composing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;
const leaveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter" && !composing(event)) event.currentTarget.blur();
};

const AUXILIARY: readonly { key: TabKey; page: string }[] = [
  { key: "today", page: "today" },
  { key: "archived", page: "stopped" },
];

function initialNames(stored: TabLabels): Record<TabKey, string> {
  return { ...STATUS_MANAGER_DEFAULT_NAMES, ...stored };
}

export function StatusManager({
  kit,
  workflow: services,
  tabs,
  onDraftChange,
  onBusyChange,
}: {
  kit: PaneKit;
  workflow?: WorkflowServices;
  tabs: TodoTabSettings;
  onDraftChange: (dirty: boolean) => void;
  onBusyChange: (busy: boolean) => void;
}) {
  const [workflow, setWorkflow] = useState<WorkflowDefinition | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [flowDirty, setFlowDirty] = useState(false);
  const [tabsDirty, setTabsDirty] = useState(false);
  const serviceRef = useRef(services);
  serviceRef.current = services;

  const read = useCallback(() => {
    const source = serviceRef.current;
    setLoadError(null);
    setWorkflow(null);
    if (!source) {
      setLoadError("状态流转读取失败");
      return () => undefined;
    }
    let live = true;
    source
      .getWorkflow()
      .then((definition) => {
        if (live) setWorkflow(definition);
      })
      .catch((error: unknown) => {
        if (live) setLoadError(userMessageOr(error, "状态流转读取失败"));
      });
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => read(), [read]);

  const dirty = flowDirty || tabsDirty;
  const report = useRef(onDraftChange);
  report.current = onDraftChange;
  useEffect(() => report.current(dirty), [dirty]);
  useEffect(() => () => report.current(false), []);

  if (loadError !== null) {
    return (
      <section className="settings-pane is-current">
        <div className="workflow-status-manager" role="alert">
          <p className="settings-pane-error">{loadError}</p>
          <button type="button" className="secondary-button" onClick={() => read()}>
            重试
          </button>
        </div>
      </section>
    );
  }
  if (workflow === null) {
    return (
      <section className="settings-pane is-current">
        <p className="settings-pane-loading" role="status">
          正在读取状态…
        </p>
      </section>
    );
  }
  return (
    <section className="settings-pane is-current">
      <div className="workflow-status-manager">
        <WorkflowManager
          kit={kit}
          workflow={workflow}
          onSaved={setWorkflow}
          save={services!.setWorkflow}
          onDirtyChange={setFlowDirty}
          onBusyChange={onBusyChange}
        />
        <AuxiliaryTabs kit={kit} tabs={tabs} onDirtyChange={setTabsDirty} />
      </div>
    </section>
  );
}

function WorkflowManager({
  kit,
  workflow,
  onSaved,
  save,
  onDirtyChange,
  onBusyChange,
}: {
  kit: PaneKit;
  workflow: WorkflowDefinition;
  onSaved: (definition: WorkflowDefinition) => void;
  save: WorkflowServices["setWorkflow"];
  onDirtyChange: (dirty: boolean) => void;
  onBusyChange: (busy: boolean) => void;
}) {
  const stages = workflow.stages;
  const [drafts, setDrafts] = useState<Record<string, string>>(() =>
    Object.fromEntries(stages.map((s) => [s.id, s.name])),
  );
  const [adding, setAdding] = useState(false);
  const [newName, setNewName] = useState("");
  const [saving, setSaving] = useState(false);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const savingRef = useRef(false);
  const addButton = useRef<HTMLButtonElement>(null);
  const addField = useRef<HTMLInputElement>(null);
  const iconButtons = useRef(new Map<string, HTMLButtonElement>());
  // The "添加状态" button takes the focus once it is drawn again after the form closed or a stage
  // was deleted: it comes back as a new element (its row moves with the last stage), and only after
  // the save's own render.
  const focusAddNext = useRef(false);
  const busy = saving || kit.busy;

  // eslint-disable-next-line react-hooks/exhaustive-deps -- the names start over when the stored workflow changes, not at each render's list of stages
  useEffect(() => setDrafts(Object.fromEntries(stages.map((s) => [s.id, s.name]))), [workflow]);

  const dirty =
    newName.trim() !== "" || stages.some((stage) => (drafts[stage.id] ?? stage.name) !== stage.name);
  const reportDirty = useRef(onDirtyChange);
  reportDirty.current = onDirtyChange;
  useEffect(() => reportDirty.current(dirty), [dirty]);
  const reportBusy = useRef(onBusyChange);
  reportBusy.current = onBusyChange;
  useEffect(() => reportBusy.current(saving), [saving]);
  useEffect(() => () => reportBusy.current(false), []);

  useEffect(() => {
    if (adding) addField.current?.focus();
  }, [adding]);

  const saveStages = async (next: WorkflowStage[], successText: string): Promise<boolean> => {
    if (savingRef.current) return false;
    const problem = stageNameError(next.map((stage) => stage.name));
    if (problem) {
      kit.showMessage("error", problem);
      return false;
    }
    savingRef.current = true;
    setSaving(true);
    try {
      const saved = await save(stagesToSend(next), workflow.revision);
      onSaved(saved);
      kit.showMessage("success", successText);
      return true;
    } catch (error) {
      kit.showMessage("error", userMessageOr(error, "状态保存失败"));
      return false;
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  useEffect(() => {
    if (adding || saving || !focusAddNext.current) return;
    focusAddNext.current = false;
    addButton.current?.focus();
  }, [adding, saving]);

  const middle = stages.slice(1, -1);
  const reorder = useManagedListReorder({
    count: middle.length,
    rowSelector: ".workflow-middle",
    onReorder: (from, to) => {
      const moved = moveStage(stages, from + 1, to + 1);
      if (moved) void saveStages(moved, "新位置已保存");
    },
  });

  const rename = (stage: WorkflowStage) => {
    const text = (drafts[stage.id] ?? stage.name).trim();
    if (text === stage.name) return;
    void saveStages(
      stages.map((s) => (s.id === stage.id ? { ...s, name: text } : s)),
      "名称已保存",
    );
  };

  const closeAdd = (focusButton: boolean) => {
    focusAddNext.current = focusButton;
    setAdding(false);
    setNewName("");
  };

  const submitAdd = async () => {
    const name = newName.trim();
    if (name === "" || busy) return;
    const stage: WorkflowStage = { id: `stage-${crypto.randomUUID()}`, name, icon: "dots", hidden: false };
    const next = [...stages.slice(0, -1), stage, stages[stages.length - 1]];
    if (await saveStages(next, "状态已添加")) closeAdd(true);
  };

  const addRow = (
    <div className="workflow-add-row manager-actions" role="listitem" key="add">
      {adding ? (
        <form
          className="workflow-add-stage"
          data-settings-escape="self"
          onSubmit={(event) => {
            event.preventDefault();
            void submitAdd();
          }}
          onKeyDown={(event) => {
            if (event.key === "Escape" && !composing(event)) {
              event.preventDefault();
              event.stopPropagation();
              closeAdd(true);
            }
          }}
        >
          <input
            ref={addField}
            className="settings-input"
            aria-label="新状态名称"
            placeholder="例如：待验收"
            maxLength={16}
            value={newName}
            disabled={saving}
            onChange={(event) => setNewName(event.currentTarget.value)}
          />
          <button type="submit" className="primary-button" disabled={saving || newName.trim() === ""}>
            添加
          </button>
          <button type="button" className="secondary-button" onClick={() => closeAdd(true)}>
            取消
          </button>
        </form>
      ) : (
        <button
          ref={addButton}
          type="button"
          className="secondary-button add-category-button workflow-add-trigger"
          disabled={saving || stages.length >= MAX_STAGES}
          onClick={() => setAdding(true)}
        >
          <PlusCircleIcon size={18} />
          添加状态
        </button>
      )}
    </div>
  );

  const menuStage = menuFor ? (stages.find((stage) => stage.id === menuFor) ?? null) : null;

  return (
    <section className="workflow-flow-section category-manager" aria-label="任务流转">
      <div
        className={
          reorder.settling ? "category-list workflow-stages is-settling" : "category-list workflow-stages"
        }
        role="list"
        aria-label="任务流转顺序"
        ref={reorder.listRef as React.RefObject<HTMLDivElement>}
      >
        {stages.map((stage, index) => {
          const isMiddle = index > 0 && index < stages.length - 1;
          const m = index - 1;
          const offset = isMiddle ? reorder.offsetOf(m) : undefined;
          const dragged = offset !== undefined;
          const style: CSSProperties | undefined = isMiddle
            ? {
                transform: `translateY(${dragged ? offset : reorder.shiftOf(m)}px)`,
                ...(dragged ? { zIndex: 2 } : {}),
              }
            : undefined;
          const name = drafts[stage.id] ?? stage.name;
          const row = (
            <div
              key={stage.id}
              role="listitem"
              className={`managed-category workflow-stage-row${isMiddle ? " workflow-middle" : ""}${dragged ? " is-dragging" : ""}`}
              style={style}
            >
              {isMiddle ? (
                <button
                  type="button"
                  ref={(element) => {
                    if (element) iconButtons.current.set(stage.id, element);
                    else iconButtons.current.delete(stage.id);
                  }}
                  className="managed-status-icon workflow-icon-trigger"
                  aria-label={`选择${stage.name}图标`}
                  aria-haspopup="menu"
                  aria-expanded={menuFor === stage.id}
                  disabled={saving}
                  onClick={() => setMenuFor((open) => (open === stage.id ? null : stage.id))}
                >
                  <StageIcon id={stage.id} icon={stage.icon} size={20} />
                </button>
              ) : (
                <span className="managed-status-icon">
                  <StageIcon id={stage.id} icon={stage.icon} size={20} />
                </span>
              )}
              <div className="workflow-stage-name">
                <input
                  className="settings-input"
                  aria-label={`${stage.name}名称`}
                  title="点击名称修改，回车或移开后保存"
                  maxLength={16}
                  value={name}
                  disabled={saving}
                  onChange={(event) => {
                    const value = event.currentTarget.value;
                    setDrafts((all) => ({ ...all, [stage.id]: value }));
                  }}
                  onBlur={() => rename(stage)}
                  onKeyDown={leaveOnEnter}
                />
              </div>
              <div className="workflow-stage-actions">
                {isMiddle && middle.length > 1 && (
                  <button
                    type="button"
                    className="drag-handle"
                    aria-label={`拖动排序${stage.name}`}
                    title="拖动排序，或用上下方向键"
                    disabled={saving}
                    onPointerDown={(event) => reorder.beginDrag(event, m)}
                    onKeyDown={(event) => reorder.moveByKey(event, m)}
                  >
                    <DragHandleIcon size={16} />
                  </button>
                )}
                {isMiddle && stage.id === "progress" && (
                  <button
                    type="button"
                    className="icon-action visibility-toggle"
                    aria-label={`${stage.hidden ? "显示" : "隐藏"}${stage.name}`}
                    aria-pressed={stage.hidden}
                    disabled={saving}
                    onClick={() =>
                      void saveStages(
                        stages.map((s) => (s.id === stage.id ? { ...s, hidden: !s.hidden } : s)),
                        "状态显示已保存",
                      )
                    }
                  >
                    {stage.hidden ? <EyeSlashIcon size={17} /> : <EyeIcon size={17} />}
                  </button>
                )}
                {isMiddle && stage.id !== "progress" && (
                  <button
                    type="button"
                    className="icon-action category-delete workflow-stage-delete"
                    aria-label={`删除${stage.name}`}
                    disabled={saving}
                    onClick={async () => {
                      if (
                        await saveStages(
                          stages.filter((s) => s.id !== stage.id),
                          "状态已删除",
                        )
                      )
                        focusAddNext.current = true;
                    }}
                  >
                    <TrashIcon size={17} />
                  </button>
                )}
              </div>
            </div>
          );
          return index === stages.length - 1 ? [addRow, row] : row;
        })}
      </div>
      {menuStage && (
        <StageIconMenu
          stage={menuStage}
          anchor={iconButtons.current.get(menuStage.id) ?? null}
          disabled={saving}
          onClose={(refocus) => {
            const button = iconButtons.current.get(menuStage.id);
            setMenuFor(null);
            if (refocus) button?.focus();
          }}
          onChoose={async (icon) => {
            const button = iconButtons.current.get(menuStage.id);
            const ok = await saveStages(
              stages.map((s) => (s.id === menuStage.id ? { ...s, icon } : s)),
              "状态图标已保存",
            );
            if (ok) {
              setMenuFor(null);
              button?.focus();
            }
          }}
        />
      )}
    </section>
  );
}

function StageIconMenu({
  stage,
  anchor,
  disabled,
  onClose,
  onChoose,
}: {
  stage: WorkflowStage;
  anchor: HTMLElement | null;
  disabled: boolean;
  onClose: (refocus: boolean) => void;
  onChoose: (icon: WorkflowStage["icon"]) => void;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({ position: "fixed", visibility: "hidden" });
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const rect = anchor?.getBoundingClientRect();
    const place = placeNextTo(rect, { align: "start", minHeight: 146, maxHeight: 166, floatingWidth: 176 });
    if (place)
      setStyle({
        position: "fixed",
        width: 176,
        top: place.top,
        bottom: place.bottom,
        left: place.left,
        maxHeight: place.maxHeight,
      });
  }, [anchor]);
  // The focus goes in once the menu is placed and drawn: a hidden menu takes none.
  const focused = useRef(false);
  useLayoutEffect(() => {
    if (focused.current || style.visibility === "hidden") return;
    focused.current = true;
    const checked =
      menuRef.current?.querySelector<HTMLElement>('[aria-checked="true"]') ??
      menuRef.current?.querySelector<HTMLElement>("button");
    checked?.focus({ preventScroll: true });
  }, [style]);

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (menuRef.current?.contains(target) || anchor?.contains(target)) return;
      close.current(false);
    };
    const onScroll = (event: Event) => {
      if (menuRef.current?.contains(event.target as Node)) return;
      close.current(false);
    };
    const onResize = () => close.current(false);
    document.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onResize);
    };
  }, [anchor]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.key === "Escape" && !composing(event)) || event.key === "Tab") {
      event.preventDefault();
      event.stopPropagation();
      close.current(true);
      return;
    }
    const buttons = Array.from(menuRef.current?.querySelectorAll<HTMLButtonElement>("button") ?? []);
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = iconGridMove(event.key, at < 0 ? 0 : at, buttons.length);
    if (next === null) return;
    event.preventDefault();
    buttons[next]?.focus();
  };

  const current = stage.icon ?? "dots";
  return (
    <Portal>
      <div
        ref={menuRef}
        className="popover category-context-menu workflow-icon-menu"
        data-settings-escape="self"
        role="menu"
        aria-label={`${stage.name}图标`}
        style={style}
        onKeyDown={onKeyDown}
      >
        {STAGE_ICON_CHOICES.map((choice) => (
          <button
            key={choice.id}
            type="button"
            role="menuitemradio"
            aria-label={choice.label}
            aria-checked={current === choice.id}
            disabled={disabled}
            onClick={() => onChoose(choice.id)}
          >
            <StageIcon id={stage.id} icon={choice.id} size={20} />
          </button>
        ))}
      </div>
    </Portal>
  );
}

function AuxiliaryTabs({
  kit,
  tabs,
  onDirtyChange,
}: {
  kit: PaneKit;
  tabs: TodoTabSettings;
  onDirtyChange: (dirty: boolean) => void;
}) {
  const stored = normaliseTabLabels(tabs.todoTabLabels);
  const storedKey = JSON.stringify(stored);
  const hidden = normaliseTabHidden(tabs.todoTabHidden);
  const [names, setNames] = useState(() => initialNames(stored));
  useEffect(() => setNames(initialNames(JSON.parse(storedKey) as TabLabels)), [storedKey]);

  const dirty = statusManagerDirty({
    names,
    storedLabels: stored,
    order: normaliseTabOrder(tabs.todoTabOrder),
    storedOrder: normaliseTabOrder(tabs.todoTabOrder),
  });
  const report = useRef(onDirtyChange);
  report.current = onDirtyChange;
  useEffect(() => report.current(dirty), [dirty]);

  const send = async (patch: Record<string, unknown>, success: string) => {
    if (!tabs.onUpdate) {
      kit.showMessage("error", "当前版本不支持自定义状态显示。");
      return;
    }
    const result = await tabs.onUpdate(patch);
    if (result.ok) kit.showMessage("success", success);
    else kit.showMessage("error", result.message ?? "保存失败");
  };

  const shownName = (key: TabKey) => stored[key] ?? STATUS_MANAGER_DEFAULT_NAMES[key];

  return (
    <section className="workflow-navigation" aria-label="导航显示">
      <div className="workflow-auxiliary-divider">下列不参与流转</div>
      {AUXILIARY.map(({ key, page }) => {
        const fallback = STATUS_MANAGER_DEFAULT_NAMES[key];
        const isHidden = hidden.includes(key);
        const name = shownName(key);
        return (
          <div className="managed-category" key={key}>
            <span className="managed-status-icon">
              <StatusIcon page={page} size={20} />
            </span>
            <div className="workflow-auxiliary-name">
              <input
                className="settings-input"
                aria-label={`${fallback}名称`}
                maxLength={8}
                value={names[key]}
                disabled={tabs.busy}
                onChange={(event) => {
                  const value = event.currentTarget.value;
                  setNames((all) => ({ ...all, [key]: value }));
                }}
                onBlur={() => {
                  const text = names[key].trim();
                  const next =
                    text === "" || text === fallback
                      ? clearTabLabel(stored, key)
                      : setTabLabel(stored, key, text);
                  if (!tabLabelsEqual(next, stored)) void send({ todoTabLabels: next }, "名称已保存");
                }}
                onKeyDown={leaveOnEnter}
              />
            </div>
            <span className="status-manager-fixed" aria-hidden="true" />
            <div className="workflow-auxiliary-actions">
              {names[key] !== fallback && (
                <button
                  type="button"
                  className="text-button managed-reset"
                  onClick={() => {
                    setNames((all) => ({ ...all, [key]: fallback }));
                    void send({ todoTabLabels: clearTabLabel(stored, key) }, "已恢复默认名称");
                  }}
                >
                  恢复默认
                </button>
              )}
              <button
                type="button"
                className="icon-action visibility-toggle"
                aria-label={`${isHidden ? "显示" : "隐藏"}${name}`}
                aria-pressed={isHidden}
                disabled={tabs.busy}
                onClick={() => {
                  const next = isHidden ? hidden.filter((k) => k !== key) : [...hidden, key];
                  void send({ todoTabHidden: next }, `${isHidden ? "已显示" : "已隐藏"}「${name}」`);
                }}
              >
                {isHidden ? <EyeSlashIcon size={17} /> : <EyeIcon size={17} />}
              </button>
            </div>
          </div>
        );
      })}
    </section>
  );
}
