import { SettingsRow } from "../controls/SettingsRow";
import { SettingsSubsection } from "../controls/SettingsSections";
import { TimeSelect } from "../controls/TimeSelect";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import { sceneWords } from "../tasks/dueLabels";
import type { PaneKit } from "./paneKit";
import { SettingsTexts as T } from "./texts";

const SNOOZE_CHOICES = [
  { minutes: 10, label: "10分" },
  { minutes: 30, label: "30分" },
  { minutes: 60, label: "1小时" },
  { minutes: 120, label: "2小时" },
  { minutes: 180, label: "3小时" },
] as const;

export const QUIET_START_DEFAULT = "23:00";
export const QUIET_END_DEFAULT = "07:00";

const orDefault = (value: unknown, fallback: string) =>
  typeof value === "string" && value !== "" ? value : fallback;

export function ReminderPane({ kit, floatingBallEnabled }: { kit: PaneKit; floatingBallEnabled: boolean }) {
  const { settings, busy, save } = kit;
  const quietOn = settings.quietHoursEnabled === true;
  const start = orDefault(settings.quietHoursStart, QUIET_START_DEFAULT);
  const end = orDefault(settings.quietHoursEnd, QUIET_END_DEFAULT);
  const dueWord = sceneWords(settings.customerLabel).dueWord;
  // Quiet hours travel as one patch of three, with the shown times filled in.
  const saveQuiet = (enabled: boolean, from: string, to: string) =>
    void save({ quietHoursEnabled: enabled, quietHoursStart: from, quietHoursEnd: to });

  return (
    <section className="settings-pane settings-pane-composite reminder-settings-layout">
      <SettingsSubsection>
        <SettingsRow
          title="稍后再提醒"
          hint="提醒卡片上那个按钮往后推多久"
          control={
            <div className="settings-segment snooze-segment" role="group" aria-label="稍后再提醒的间隔">
              {SNOOZE_CHOICES.map((choice) => (
                <button
                  key={choice.minutes}
                  type="button"
                  aria-pressed={settings.reminderSnoozeMinutes === choice.minutes}
                  disabled={busy}
                  onClick={() => void save({ reminderSnoozeMinutes: choice.minutes })}
                >
                  {choice.label}
                </button>
              ))}
            </div>
          }
        />
        <SettingsRow
          title="夜间不弹通知"
          hint={floatingBallEnabled ? "这段时间只在浮球上提醒，不弹系统通知" : "这段时间到点不弹系统通知"}
          control={
            <ToggleSwitch
              checked={quietOn}
              disabled={busy}
              label="夜间不弹通知"
              onToggle={(next) => saveQuiet(next, start, end)}
            />
          }
        />
        {quietOn && (
          <>
            <SettingsRow
              title="开始"
              control={
                <TimeSelect
                  value={start}
                  ariaLabel="开始时间"
                  disabled={busy}
                  onChange={(time) => saveQuiet(true, time, end)}
                />
              }
            />
            <SettingsRow
              title="结束"
              control={
                <TimeSelect
                  value={end}
                  ariaLabel="结束时间"
                  disabled={busy}
                  onChange={(time) => saveQuiet(true, start, time)}
                />
              }
            />
          </>
        )}
        {!floatingBallEnabled && (
          <p className="reminder-float-link">
            当前仅使用 Windows 系统通知
            <button type="button" className="text-button" onClick={() => kit.select("floatingBall")}>
              设置浮球
            </button>
          </p>
        )}
      </SettingsSubsection>
      <SettingsSubsection>
        <SettingsRow
          title="每日任务汇总"
          hint={`每天用 Windows 系统通知汇总今天待${dueWord}任务`}
          control={
            <ToggleSwitch
              checked={settings.dailyReminderEnabled === true}
              disabled={busy}
              label="启用每日任务汇总"
              onToggle={(next) => void save({ dailyReminderEnabled: next })}
            />
          }
        />
        {settings.dailyReminderEnabled === true && (
          <SettingsRow
            title={T.reminderTimeTitle}
            hint={`每天此时通知「今天有 N 个任务待${dueWord}」`}
            control={
              <TimeSelect
                value={typeof settings.dailyReminderTime === "string" ? settings.dailyReminderTime : ""}
                ariaLabel={T.reminderTimeTitle}
                disabled={busy}
                onChange={(time) => void save({ dailyReminderTime: time })}
              />
            }
          />
        )}
      </SettingsSubsection>
    </section>
  );
}
