import { SettingsRow } from "../controls/SettingsRow";
import { SettingsPaneSection } from "../controls/SettingsSections";
import { SlidingSegment } from "../controls/SlidingSegment";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import { useRadioGroup } from "../shared/useRadioGroup";
import type { PaneKit } from "./paneKit";
import { SettingsTexts as T } from "./texts";

const CLOSE_ACTIONS = [
  { value: "tray", label: T.closeActionTray, hint: T.closeActionTrayHint },
  { value: "exit", label: T.closeActionExit, hint: T.closeActionExitHint },
] as const;
const CLOSE_ACTION_VALUES = CLOSE_ACTIONS.map((option) => option.value);

const SORT_ORDERS = [
  { value: "due", label: "交付时间", done: "已改为按交付时间排序" },
  { value: "added", label: "添加时间", done: "已改为按添加时间排序，新的在前" },
] as const;

export function GeneralPane({ kit }: { kit: PaneKit }) {
  const { settings, busy, save } = kit;
  const sortOrder = settings.todoSortOrder === "added" ? "added" : "due";
  const closeActions = useRadioGroup(
    CLOSE_ACTION_VALUES,
    CLOSE_ACTION_VALUES.find((value) => value === settings.closeAction),
    (closeAction) => void save({ closeAction }),
    busy,
  );
  return (
    <SettingsPaneSection>
      <SettingsRow
        title={T.startWithWindowsTitle}
        hint={T.startWithWindowsHint}
        control={
          <ToggleSwitch
            checked={settings.startWithWindows === true}
            disabled={busy}
            label={T.startWithWindowsTitle}
            onToggle={(next) => void save({ startWithWindows: next })}
          />
        }
      />
      {settings.startWithWindows === true && (
        <SettingsRow
          title={T.startMinimizedTitle}
          hint={T.startMinimizedHint}
          control={
            <ToggleSwitch
              checked={settings.startMinimized === true}
              disabled={busy}
              label={T.startMinimizedTitle}
              onToggle={(next) => void save({ startMinimized: next })}
            />
          }
        />
      )}
      <SettingsRow
        title={T.closeActionGroup}
        control={
          <div
            ref={closeActions.groupRef}
            className="settings-radio-group"
            role="radiogroup"
            aria-label={T.closeActionGroup}
          >
            {CLOSE_ACTIONS.map((option, index) => {
              const chosen = settings.closeAction === option.value;
              return (
                <button
                  key={option.value}
                  type="button"
                  role="radio"
                  aria-checked={chosen}
                  title={option.hint}
                  className={chosen ? "settings-radio-option selected" : "settings-radio-option"}
                  disabled={busy}
                  // Saved again even when already chosen: the click is the user's confirmation.
                  {...closeActions.radioProps(index)}
                >
                  <span className="settings-radio-dot" aria-hidden="true" />
                  <span className="settings-radio-copy">
                    <span className="settings-radio-title">{option.label}</span>
                  </span>
                </button>
              );
            })}
          </div>
        }
      />
      <SettingsRow
        title="任务排序"
        hint="加急的始终在最前，已完成按完成时间"
        control={
          <SlidingSegment
            label="任务排序"
            choices={SORT_ORDERS.map((option) => option.label)}
            value={(SORT_ORDERS.find((option) => option.value === sortOrder) ?? SORT_ORDERS[0]).label}
            disabled={busy}
            onChange={async (label) => {
              const option = SORT_ORDERS.find((one) => one.label === label);
              if (!option || option.value === sortOrder) return;
              const result = await save({ todoSortOrder: option.value });
              if (result?.ok) kit.showMessage("success", option.done);
            }}
          />
        }
      />
    </SettingsPaneSection>
  );
}
