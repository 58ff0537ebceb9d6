// A test-only page: the shared controls as the settings page uses them, styled by the program's
// own style sheet, so that the end-to-end spec can drive them like a user.
import { StrictMode, useEffect, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import { ConfirmDialog } from "../../src/controls/ConfirmDialog";
import { useManagedListReorder } from "../../src/controls/ManagedListReorder";
import { MessageBar } from "../../src/controls/MessageBar";
import type { MessageRecord } from "../../src/controls/messageText";
import { MiniSelect } from "../../src/controls/MiniSelect";
import { PanelPaletteChoices } from "../../src/controls/PaletteChoices";
import { SettingsRow } from "../../src/controls/SettingsRow";
import { SlidingSegment } from "../../src/controls/SlidingSegment";
import { TimeSelect } from "../../src/controls/TimeSelect";
import { ToggleSwitch } from "../../src/controls/ToggleSwitch";
import { DragHandleIcon, TrashIcon } from "../../src/icons/icons";
import { installContextMenuGate } from "../../src/shared/contextMenuGate";
import { takeClientMetrics } from "../../src/services/clientMetrics";
import { applyPanelOpacity, createThemeWriter, useEffectiveTheme } from "../../src/styles/theme";
import { applyPanelPalette } from "../../src/styles/palettes";

const THEMES = { 跟随系统: "system", 浅色: "light", 深色: "dark" } as const;
type ThemeLabel = keyof typeof THEMES;

function Harness() {
  const [themeLabel, setThemeLabel] = useState<ThemeLabel>("浅色");
  const [palette, setPalette] = useState("default");
  const [toggle, setToggle] = useState(false);
  const [frequency, setFrequency] = useState("每天");
  const [sort, setSort] = useState("交付日期");
  const [time, setTime] = useState("09:00");
  const [categories, setCategories] = useState(["工作", "生活", "学习", "客户"]);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [message, setMessage] = useState<MessageRecord | null>(null);
  const [reorders, setReorders] = useState(0);
  const theme = useEffectiveTheme(THEMES[themeLabel]);
  const writer = useMemo(() => createThemeWriter(document.documentElement), []);

  useEffect(() => {
    applyPanelPalette(document.documentElement, palette);
  }, [palette]);
  useEffect(() => writer.apply(theme), [theme, writer]);

  const reorder = useManagedListReorder({
    count: categories.length,
    onReorder: (from, to) => {
      setReorders((n) => n + 1);
      setCategories((list) => {
        const next = [...list];
        const [moved] = next.splice(from, 1);
        next.splice(to, 0, moved);
        return next;
      });
    },
  });

  return (
    <div className="larkwell-app" data-display-mode="workbench">
      <section className="settings-pane is-current">
        <SettingsRow
          title="外观"
          hint="浅色、深色或跟随系统"
          control={
            <SlidingSegment
              label="外观"
              choices={Object.keys(THEMES)}
              value={themeLabel}
              onChange={(v) => setThemeLabel(v as ThemeLabel)}
            />
          }
        />
        <SettingsRow
          title="面板配色"
          control={<PanelPaletteChoices label="面板配色" value={palette} onChange={setPalette} />}
        />
        <SettingsRow
          title="开机启动"
          quibbaBadge
          control={<ToggleSwitch label="开机启动" checked={toggle} onToggle={setToggle} />}
        />
        <SettingsRow
          title="排序"
          control={
            <MiniSelect
              ariaLabel="列表排序"
              value={sort}
              options={["交付日期", "添加时间", ""]}
              onChange={setSort}
              width={140}
            />
          }
        />
        <SettingsRow
          title="提醒时间"
          control={<TimeSelect ariaLabel="每日提醒" value={time} onChange={setTime} />}
        />
        <SettingsRow title="分类" stacked>
          <div className="category-list" ref={(el) => void (reorder.listRef.current = el)}>
            {categories.map((name, index) => {
              const offset = reorder.offsetOf(index);
              const shift = offset ?? reorder.shiftOf(index);
              return (
                <div
                  key={name}
                  className={offset !== undefined ? "managed-category is-dragging" : "managed-category"}
                  style={{
                    height: 40,
                    display: "flex",
                    alignItems: "center",
                    gap: 8,
                    transform: `translateY(${shift}px)`,
                    zIndex: offset !== undefined ? 2 : undefined,
                    position: "relative",
                  }}
                >
                  <span className="category-name">{name}</span>
                  <button
                    type="button"
                    className="drag-handle"
                    aria-label={`拖动排序${name}`}
                    onPointerDown={(event) => reorder.beginDrag(event, index)}
                    onKeyDown={(event) => reorder.moveByKey(event, index)}
                  >
                    <DragHandleIcon size={16} />
                  </button>
                  <button type="button" aria-label={`删除分类${name}`} onClick={() => setConfirming(name)}>
                    <TrashIcon size={17} />
                  </button>
                </div>
              );
            })}
          </div>
        </SettingsRow>
        <p data-testid="reorders">{reorders}</p>
        <p data-testid="selected-text">可以选中的说明文字</p>
        <input aria-label="备注" defaultValue="可编辑" />
        <button type="button" onClick={() => setMessage({ tone: "success", text: "已保存。" })}>
          显示提示
        </button>
      </section>
      <div style={{ position: "fixed", left: 40, bottom: 100 }}>
        <MiniSelect
          ariaLabel="备份频率"
          value={frequency}
          options={["每天", "每周"]}
          onChange={setFrequency}
          width={120}
        />
      </div>
      {confirming !== null && (
        <ConfirmDialog
          title="删除分类"
          message={`删除「${confirming}」后，这个分类下的任务会归到未分类，任务本身不会删除。`}
          confirmLabel="删除"
          danger
          selfEscape
          onConfirm={() => {
            setCategories((list) => list.filter((n) => n !== confirming));
            setConfirming(null);
            setMessage({ tone: "success", text: "分类已删除，相关任务已归到未分类。" });
          }}
          onCancel={() => setConfirming(null)}
        />
      )}
      <MessageBar message={message} onDismiss={() => setMessage(null)} />
    </div>
  );
}

installContextMenuGate(document);
applyPanelOpacity(document.documentElement, null, 100);
Object.assign(window, { larkwellHarness: { takeClientMetrics } });

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
