import { useState, type CSSProperties } from "react";
import { MiniSelect } from "../controls/MiniSelect";
import { PaletteChoices, PanelPaletteChoices } from "../controls/PaletteChoices";
import { SettingsRow } from "../controls/SettingsRow";
import { SettingsPaneSection } from "../controls/SettingsSections";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import { MascotFigure } from "../mascot/MascotFigure";
import type { SemanticPhase } from "../services/semanticSearch";
import { useRadioGroup } from "../shared/useRadioGroup";
import {
  classicBallStyle,
  resolvePanelPalette,
  resolveSketchPalette,
  sketchPaletteChoices,
} from "../styles/palettes";
import { GUESS_SWITCH_EVENT, readGuessSwitch, writeGuessSwitch } from "../tasks/guesses";
import type { PaneKit } from "./paneKit";

const SKINS = [
  { value: "classic", label: "经典", hint: "显示待办条数" },
  { value: "quibba", label: "奎芭", hint: "有表情会说话" },
] as const;
const SKIN_VALUES = SKINS.map((skin) => skin.value);

const TASK_LIMITS = Array.from({ length: 10 }, (_, i) => `${i + 1}条`);

function guessHint(phase: SemanticPhase | undefined): string {
  if (phase === "preparing") return "奎芭正在装脑子大概 35 兆";
  if (phase === "failed") return "脑子还没装上 联网后重启 Larkwell 会再试一次";
  return "让奎芭猜一猜你要找啥";
}

export function FloatingBallPane({
  kit,
  floatingBallEnabled,
  onResetFloatingBall,
  semanticSearchAvailable,
  searchGuessPhase,
}: {
  kit: PaneKit;
  floatingBallEnabled: boolean;
  onResetFloatingBall?: () => void;
  semanticSearchAvailable: boolean;
  searchGuessPhase?: SemanticPhase;
}) {
  const { settings, busy, save } = kit;
  const [guessOn, setGuessOn] = useState(() => readGuessSwitch());
  const quibba = settings.floatingBallSkin === "quibba";
  const sketch = settings.floatingBallSketch === true;
  const ball = resolvePanelPalette(settings.floatingBallPalette).ball;
  const sketchPalette = resolveSketchPalette(settings.floatingBallSketchPalette);
  const limit = typeof settings.floatingBallTaskLimit === "number" ? settings.floatingBallTaskLimit : 3;
  const skins = useRadioGroup(
    SKIN_VALUES,
    SKIN_VALUES.find((value) => value === settings.floatingBallSkin),
    (floatingBallSkin) => void save({ floatingBallSkin }),
    busy,
  );

  const toggle = (
    title: string,
    checked: boolean,
    onToggle: (next: boolean) => void,
    extra: { hint?: string; badge?: boolean } = {},
  ) => (
    <SettingsRow
      title={title}
      hint={extra.hint}
      quibbaBadge={extra.badge}
      control={<ToggleSwitch checked={checked} disabled={busy} label={title} onToggle={onToggle} />}
    />
  );

  return (
    <SettingsPaneSection>
      {toggle("启用浮球", floatingBallEnabled, (next) => void save({ floatingBallEnabled: next }), {
        hint: "在桌面显示任务入口与到点提醒卡",
      })}
      {floatingBallEnabled && (
        <>
          <SettingsRow title="选择桌面上的球" stacked>
            <div
              ref={skins.groupRef}
              className="floating-skin-options"
              role="radiogroup"
              aria-label="选择桌面上的球"
            >
              {SKINS.map((skin, index) => {
                const chosen = settings.floatingBallSkin === skin.value;
                return (
                  <button
                    key={skin.value}
                    type="button"
                    role="radio"
                    aria-checked={chosen}
                    data-skin={skin.value}
                    className={chosen ? "floating-skin-option selected" : "floating-skin-option"}
                    disabled={busy}
                    {...skins.radioProps(index)}
                  >
                    <span className="floating-skin-label">{skin.label}</span>
                    <span className={`floating-skin-preview ${skin.value}`} aria-hidden="true">
                      {skin.value === "classic" ? (
                        <span
                          className="floating-skin-classic ostrel-classic-ball"
                          style={classicBallStyle(settings.floatingBallPalette) as CSSProperties}
                        >
                          8
                        </span>
                      ) : (
                        <MascotFigure
                          stateId="03"
                          keepAwake
                          color={ball?.body ?? null}
                          eyeColor={ball?.ink}
                          outlineColor={sketchPalette.color}
                          sketch={sketch}
                        />
                      )}
                    </span>
                    <small className="floating-skin-copy">{skin.hint}</small>
                  </button>
                );
              })}
            </div>
          </SettingsRow>
          {quibba && sketch ? (
            <SettingsRow
              title="线框配色"
              control={
                <PaletteChoices
                  label="线框配色"
                  value={sketchPalette.id}
                  busy={busy}
                  options={sketchPaletteChoices()}
                  onChange={(id) =>
                    void save({ floatingBallSketchPalette: id as typeof settings.floatingBallSketchPalette })
                  }
                />
              }
            />
          ) : (
            <SettingsRow
              title="浮球配色"
              control={
                <PanelPaletteChoices
                  label="浮球配色"
                  value={settings.floatingBallPalette}
                  busy={busy}
                  floating
                  onChange={(id) =>
                    void save({ floatingBallPalette: id as typeof settings.floatingBallPalette })
                  }
                />
              }
            />
          )}
          {quibba &&
            toggle("线框模式", sketch, (next) => void save({ floatingBallSketch: next }), { badge: true })}
          {toggle(
            "贴边隐藏",
            settings.floatingBallEdgeHide === true,
            (next) => void save({ floatingBallEdgeHide: next }),
            {
              hint: "拖到屏幕左右边缘或顶部时贴边收起",
            },
          )}
          {toggle(
            "鼠标划过展开列表",
            settings.floatingBallOpenOn === "hover",
            (next) => void save({ floatingBallOpenOn: next ? "hover" : "click" }),
            { hint: "鼠标停在浮球上时展开待办列表" },
          )}
          <SettingsRow
            title="菜单任务数量"
            hint="最多显示的任务条数，空间不足时可滚动查看"
            control={
              <MiniSelect
                value={`${limit}条`}
                options={TASK_LIMITS}
                ariaLabel="菜单任务数量"
                compact
                width={84}
                disabled={busy}
                onChange={(text) => void save({ floatingBallTaskLimit: Number.parseInt(text, 10) })}
              />
            }
          />
          {toggle(
            "双击开合面板",
            settings.floatingBallDoubleClick === true,
            (next) => void save({ floatingBallDoubleClick: next }),
            {
              hint: "双击浮球打开面板，再次双击隐藏面板到托盘",
            },
          )}
          <SettingsRow
            title="浮球位置"
            hint="把浮球放回屏幕右上角的默认位置"
            control={
              <button
                type="button"
                className="secondary-button compact"
                disabled={busy}
                onClick={() => onResetFloatingBall?.()}
              >
                放回原位
              </button>
            }
          />
          {quibba &&
            toggle(
              "奎芭互动话语",
              settings.floatingBallTalk === true,
              (next) => void save({ floatingBallTalk: next }),
              {
                hint: "关闭闲聊与操作趣语，处理进度和必要提醒照常",
                badge: true,
              },
            )}
          {quibba &&
            toggle(
              "拖图成待办",
              settings.floatingBallDrop === true,
              (next) => void save({ floatingBallDrop: next }),
              {
                hint: "把图片或文件拖到球上，奎芭帮你记成待办",
                badge: true,
              },
            )}
          {quibba &&
            semanticSearchAvailable &&
            toggle(
              "接管搜索框",
              guessOn,
              (next) => {
                // The flag is the page's own; the workspace search reads it again on the event.
                writeGuessSwitch(next);
                setGuessOn(next);
                window.dispatchEvent(new Event(GUESS_SWITCH_EVENT));
              },
              { hint: guessHint(searchGuessPhase ?? "ready"), badge: true },
            )}
        </>
      )}
    </SettingsPaneSection>
  );
}
