import type { CSSProperties } from "react";
import { MiniSelect } from "../controls/MiniSelect";
import { PanelPaletteChoices } from "../controls/PaletteChoices";
import { SettingsRow } from "../controls/SettingsRow";
import { SettingsPaneSection } from "../controls/SettingsSections";
import { SlidingSegment } from "../controls/SlidingSegment";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import type { PaneKit } from "./paneKit";
import { SettingsTexts as T } from "./texts";
import type { WindowControls } from "../shared/windowControls";

const THEMES = [
  { value: "system", label: T.themeSystem },
  { value: "light", label: T.themeLight },
  { value: "dark", label: T.themeDark },
] as const;

const SCALES = ["50%", "60%", "70%", "80%", "90%", "100%"];

export interface AppearanceScale {
  percent: number;
  busy: boolean;
  onChange: (percent: number) => void;
}

export interface OpacityDraft {
  // The draft while the slider moves, else the saved value, else 100.
  shown: number;
  onInput: (value: number) => void;
  onCommit: () => void;
}

export function AppearancePane({
  kit,
  window: controls,
  scale,
  opacity,
}: {
  kit: PaneKit;
  window?: WindowControls;
  scale?: AppearanceScale;
  opacity: OpacityDraft;
}) {
  const { settings } = kit;
  const busy = kit.busy || controls?.busy === true;
  const preference = controls?.themePreference ?? settings.theme ?? "system";
  const current = THEMES.find((theme) => theme.value === preference) ?? THEMES[0];
  const pinned = controls ? controls.desktopPinned : settings.pinnedToDesktop === true;
  const shown = opacity.shown;

  return (
    <SettingsPaneSection>
      <SettingsRow
        title={T.themeTitle}
        hint="跟随系统会随 Windows 的深浅色自动切换"
        control={
          <SlidingSegment
            label={T.themeTitle}
            choices={THEMES.map((theme) => theme.label)}
            value={current.label}
            disabled={busy}
            onChange={(label) => {
              const next = THEMES.find((theme) => theme.label === label);
              if (!next || next.value === current.value || busy) return;
              if (controls?.onSetTheme) controls.onSetTheme(next.value);
              else if (!controls) void kit.save({ theme: next.value });
            }}
          />
        }
      />
      <SettingsRow
        title="主题配色"
        control={
          <PanelPaletteChoices
            label="主题配色"
            value={settings.panelPalette}
            busy={busy}
            onChange={(id) => void kit.save({ panelPalette: id as typeof settings.panelPalette })}
          />
        }
      />
      {scale && (
        <SettingsRow
          title="界面大小"
          hint="两种形态一起等比例缩放"
          control={
            <div className="appearance-scale-control">
              <MiniSelect
                value={`${scale.percent}%`}
                options={SCALES}
                ariaLabel="界面大小"
                disabled={busy || scale.busy}
                onChange={(text) => scale.onChange(Number.parseInt(text, 10))}
              />
              <button
                type="button"
                className="settings-line-action"
                disabled={busy || scale.busy || scale.percent === 100}
                onClick={() => scale.onChange(100)}
              >
                恢复100%
              </button>
            </div>
          }
        />
      )}
      <SettingsRow
        title="面板透明度"
        hint="整块面板一起变淡，透出后面的桌面（弹层菜单不受影响）"
        control={
          <div className="appearance-opacity-control">
            <input
              type="range"
              className="appearance-opacity-slider"
              min={50}
              max={100}
              step={1}
              value={shown}
              aria-label="面板透明度"
              style={{ "--fill": `${(shown - 50) * 2}` } as CSSProperties}
              onChange={(event) => opacity.onInput(Number(event.currentTarget.value))}
              onPointerUp={opacity.onCommit}
              onKeyUp={opacity.onCommit}
              onBlur={opacity.onCommit}
            />
            <span className="appearance-opacity-value">{shown}%</span>
          </div>
        }
      />
      <SettingsRow
        title="贴在桌面"
        hint="像狗皮膏药一样贴在屏幕最前：点不着、别的窗口盖不住，Win+D 也拿他没办法。按住 Ctrl可以操作，或从浮球／托盘菜单取消。"
        control={
          <ToggleSwitch
            checked={pinned}
            disabled={busy}
            label="贴在桌面"
            onToggle={(next) => controls?.onSetPinnedToDesktop?.(next)}
          />
        }
      />
      <div className="appearance-preview" aria-hidden="true">
        <div className="appearance-preview-stage">
          <div
            className={pinned ? "appearance-preview-card is-pinned" : "appearance-preview-card"}
            style={{ "--panel-opacity": `${shown / 100}` } as CSSProperties}
          >
            <strong>给张姐回报价</strong>
            <span>今天下班前 · 加急</span>
          </div>
        </div>
      </div>
    </SettingsPaneSection>
  );
}
