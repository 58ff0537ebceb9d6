import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useManagedListReorder } from "../controls/ManagedListReorder";
import { SettingsRow } from "../controls/SettingsRow";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import { CaretDownIcon, DragHandleIcon, EyeIcon, EyeSlashIcon } from "../icons/icons";
import { subscribe, type Listen } from "../services/commandClient";
import type {
  SelectionActionId,
  SelectionPreferences,
  SelectionService,
  SelectionSnapshot,
} from "../services/selectionService";
import { toUserError } from "../services/userError";
import { EVENTS } from "../services/events";

// The selection toolbar's switch, the order and visibility of its buttons, and the programs the
// user excluded from it. These preferences belong to the selection capture, not to the settings
// record, so the pane reads and writes them itself and shows its failures below itself.

const ACTION_LABELS: Record<SelectionActionId, string> = {
  generate: "生成待办",
  copy: "复制",
  readAloud: "朗读",
  translate: "翻译",
  append: "追加到已有待办",
};

// Statuses that only say the toolbar runs normally, or that something is on its way.
export function shownSelectionStatus(status: unknown): string | null {
  if (typeof status !== "string" || status === "") return null;
  if (status.startsWith("正在") || status === "划词按钮已开启" || status === "划词按钮已停止") return null;
  return status;
}

export function SelectionPane({
  service,
  listen,
  disabled,
  onBusyChange,
}: {
  service: SelectionService;
  listen: Listen;
  disabled: boolean;
  onBusyChange: (busy: boolean) => void;
}) {
  const [state, setState] = useState<SelectionSnapshot | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [orderOpen, setOrderOpen] = useState(false);
  const [excludedOpen, setExcludedOpen] = useState(false);
  const savingRef = useRef(false);
  const stateRef = useRef(state);
  stateRef.current = state;
  const reportBusy = useRef(onBusyChange);
  reportBusy.current = onBusyChange;

  useEffect(() => reportBusy.current(saving), [saving]);
  useEffect(() => () => reportBusy.current(false), []);

  useEffect(() => {
    let alive = true;
    let eventSeen = false;
    const release = subscribe<SelectionSnapshot | null>(
      listen,
      EVENTS.selectionState,
      (payload) => {
        if (!alive || !payload) return;
        eventSeen = true;
        // While a save runs the preferences being saved stay shown.
        setState((was) =>
          savingRef.current && was ? { ...payload, preferences: was.preferences } : payload,
        );
      },
      (failure) => {
        if (alive) setError(toUserError(failure).message);
      },
    );
    service
      .preferences(null)
      .then((answer) => {
        if (alive && !eventSeen) setState(answer);
      })
      .catch((failure: unknown) => {
        if (alive) setError(toUserError(failure).message);
      });
    return () => {
      alive = false;
      release();
    };
  }, [service, listen]);

  const save = async (next: SelectionPreferences) => {
    const before = stateRef.current;
    if (savingRef.current || !before) return;
    savingRef.current = true;
    setSaving(true);
    setError("");
    setState({ ...before, preferences: next });
    try {
      setState(await service.preferences(next));
    } catch (failure) {
      setState((now) => (now ? { ...now, preferences: before.preferences } : now));
      setError(toUserError(failure).message);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const preferences = state?.preferences ?? null;
  const enabled = preferences?.enabled === true;
  const actions = preferences?.actions ?? [];
  const locked = disabled || saving;

  const reorder = useManagedListReorder({
    count: actions.length,
    onReorder: (from, to) => {
      if (!preferences || from === to || from < 0 || to < 0 || from >= actions.length || to >= actions.length)
        return;
      const next = [...actions];
      const [moved] = next.splice(from, 1);
      next.splice(to, 0, moved);
      void save({ ...preferences, actions: next });
    },
  });

  const status = enabled ? shownSelectionStatus(state?.status) : null;

  return (
    <section className="settings-pane is-current">
      <div className="selection-settings">
        <SettingsRow
          title="划词工具条"
          control={
            <ToggleSwitch
              checked={enabled}
              disabled={locked || !preferences}
              label="划词工具条"
              onToggle={(next) => {
                if (!preferences) return;
                if (!next) {
                  setOrderOpen(false);
                  setExcludedOpen(false);
                }
                void save({ ...preferences, enabled: next });
              }}
            />
          }
        />
        {preferences && enabled && (
          <section className="selection-settings-section" aria-label="显示与排序">
            <button
              type="button"
              className="selection-settings-expand"
              aria-expanded={orderOpen}
              disabled={locked}
              onClick={() => setOrderOpen((was) => !was)}
            >
              显示与排序
              <CaretDownIcon size={14} className="selection-expand-caret" />
            </button>
            {orderOpen && (
              <div
                className={
                  reorder.settling
                    ? "category-manager selection-action-manager is-settling"
                    : "category-manager selection-action-manager"
                }
                aria-label="划词按钮排序与显示"
                ref={reorder.listRef as React.RefObject<HTMLDivElement>}
              >
                {actions.map((action, index) => {
                  const label = ACTION_LABELS[action.id] ?? action.id;
                  const offset = reorder.offsetOf(index);
                  const dragged = offset !== undefined;
                  const style: CSSProperties = {
                    transform: `translateY(${dragged ? offset : reorder.shiftOf(index)}px)`,
                    ...(dragged ? { zIndex: 2 } : {}),
                  };
                  const classes = [
                    "managed-category",
                    action.visible ? "" : "is-hidden",
                    dragged ? "is-dragging" : "",
                  ]
                    .filter(Boolean)
                    .join(" ");
                  return (
                    <div key={action.id} className={classes} style={style}>
                      <span className="selection-action-name">{label}</span>
                      <button
                        type="button"
                        className="drag-handle"
                        aria-label={`拖动排序${label}`}
                        disabled={locked}
                        onPointerDown={(event) => reorder.beginDrag(event, index)}
                      >
                        <DragHandleIcon size={16} />
                      </button>
                      <button
                        type="button"
                        className="icon-action visibility-toggle"
                        aria-label={`${action.visible ? "隐藏" : "显示"}${label}`}
                        aria-pressed={!action.visible}
                        disabled={locked}
                        onClick={() => {
                          reorder.cancelDrag();
                          void save({
                            ...preferences,
                            actions: actions.map((row, at) =>
                              at === index ? { ...row, visible: !row.visible } : row,
                            ),
                          });
                        }}
                      >
                        {action.visible ? <EyeIcon size={17} /> : <EyeSlashIcon size={17} />}
                      </button>
                    </div>
                  );
                })}
              </div>
            )}
          </section>
        )}
        {preferences && enabled && preferences.excludedApps.length > 0 && (
          <section className="selection-settings-section" aria-label="不显示的应用">
            <button
              type="button"
              className="selection-settings-expand"
              aria-expanded={excludedOpen}
              disabled={locked}
              onClick={() => setExcludedOpen((was) => !was)}
            >
              不显示的应用
              <CaretDownIcon size={14} className="selection-expand-caret" />
            </button>
            {excludedOpen && (
              <div className="selection-excluded">
                {preferences.excludedApps.map((app) => (
                  <SettingsRow
                    key={app}
                    title={app}
                    control={
                      <button
                        type="button"
                        className="secondary-button compact"
                        aria-label={`恢复 ${app} 的划词工具条`}
                        disabled={locked}
                        onClick={() =>
                          void save({
                            ...preferences,
                            excludedApps: preferences.excludedApps.filter((name) => name !== app),
                          })
                        }
                      >
                        恢复
                      </button>
                    }
                  />
                ))}
              </div>
            )}
          </section>
        )}
        {status && (
          <p className="selection-settings-status" role="status">
            {status}
          </p>
        )}
        {error !== "" && (
          <p className="selection-settings-status" role="alert">
            {error}
          </p>
        )}
      </div>
    </section>
  );
}
