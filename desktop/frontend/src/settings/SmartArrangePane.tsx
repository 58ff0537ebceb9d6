import { createContext, useState, type KeyboardEvent, type ReactNode } from "react";
import { SettingsRow } from "../controls/SettingsRow";
import { SettingsPaneSection } from "../controls/SettingsSections";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import type { MessageRecord } from "../controls/messageText";
import { CaretDownIcon, CaretRightIcon, CheckIcon } from "../icons/icons";
import type { AiProvider } from "../services/records";
import type { PaneKit } from "./paneKit";
import type { ShortcutShell, SmartArrangePreferences, SmartArrangeShell } from "./settingsPageTypes";
import { ShortcutRecorder } from "./ShortcutRecorder";
import { SettingsTexts as T } from "./texts";

// Smart arrange on and off, its capture shortcut, and the user's own AI keys: which provider, save,
// clear, and the switch between the official service and the own key.

const PROVIDERS: readonly { value: AiProvider; label: string; keyLabel: string }[] = [
  { value: "deepseek", label: T.aiProviderDeepseek, keyLabel: "DeepSeek" },
  { value: "qwen", label: T.aiProviderQwen, keyLabel: "Qwen" },
  { value: "glm", label: T.aiProviderGlm, keyLabel: "智谱" },
];

// What the account's rows and metrics learn from the pane, and how they tell it that no account is
// bound (the pane then shows only them, unless an own key is saved or in use).
export interface SmartArrangeContextValue {
  enabled: boolean;
  byokServing: boolean;
  keyFormOpen: boolean;
  onUnboundChange: (unbound: boolean) => void;
}

export const SmartArrangeContext = createContext<SmartArrangeContextValue>({
  enabled: false,
  byokServing: false,
  keyFormOpen: false,
  onUnboundChange: () => undefined,
});

const BACK_TO_OFFICIAL: MessageRecord = { tone: "hint", text: "已改用官方智能整理" };

const composing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;

export function SmartArrangePane({
  kit,
  officialServicesEnabled,
  shell,
  shortcut,
  keyDraft,
  onKeyDraftChange,
  accountRows,
  accountMetrics,
}: {
  kit: PaneKit;
  officialServicesEnabled: boolean;
  shell?: SmartArrangeShell;
  shortcut?: ShortcutShell;
  keyDraft: string;
  onKeyDraftChange: (draft: string) => void;
  // The account's service rows and usage metrics, ready-made by the account's own views.
  accountRows?: ReactNode;
  accountMetrics?: ReactNode;
}) {
  const { settings, snapshot, busy, controller } = kit;
  const [editorOpen, setEditorOpen] = useState(false);
  const [unbound, setUnbound] = useState(false);
  const provider = PROVIDERS.find((row) => row.value === settings.aiProvider) ?? PROVIDERS[0];
  const configured = (id: AiProvider) => snapshot.keyConfigured?.[id] === true;
  const hasSavedKey = PROVIDERS.some((row) => configured(row.value));
  const known = shell?.snapshot !== null && shell?.snapshot !== undefined;
  const preferences: SmartArrangePreferences = shell?.snapshot?.preferences ?? {
    enabled: false,
    source: "official",
  };
  const byok = preferences.source === "byok";
  const off = officialServicesEnabled && known && !preferences.enabled;
  const change = (next: SmartArrangePreferences, message?: MessageRecord) =>
    void shell?.onChange(next, message);
  const toOfficial = () => change({ enabled: true, source: "official" }, BACK_TO_OFFICIAL);

  const chooseProvider = (value: AiProvider) => {
    if (busy) return;
    onKeyDraftChange("");
    void kit.save({ aiProvider: value });
  };

  const saveKey = async () => {
    if (busy) return;
    const key = keyDraft.trim();
    if (key === "") {
      kit.showMessage("error", T.apiKeyRequired);
      return;
    }
    const result = await controller.saveApiKey(provider.value, key);
    if (!result.ok) return;
    onKeyDraftChange("");
    const switchBack = { actionLabel: "改回官方服务", onAction: toOfficial };
    if (!officialServicesEnabled) kit.showMessage("success", T.apiKeySaved);
    else if (byok)
      controller.setMessage({ tone: "success", text: `已改用 ${provider.label} 的 API Key`, ...switchBack });
    else
      change(
        { enabled: true, source: "byok" },
        { tone: "success", text: `已切换为 ${provider.label} API Key`, ...switchBack },
      );
  };

  const clearKey = () => {
    if (busy) return;
    kit.confirm({
      title: T.apiKeyClearConfirmTitle,
      message: T.apiKeyClearConfirmMessage,
      confirmLabel: T.clear,
      danger: true,
      onConfirm: async () => {
        const result = await controller.clearApiKey(provider.value);
        if (!result.ok) return false;
        onKeyDraftChange("");
        const left = result.value.keyConfigured ?? {};
        const anyLeft = PROVIDERS.some((row) => left[row.value] === true);
        if (officialServicesEnabled && byok && !anyLeft) toOfficial();
        else kit.showMessage("success", T.apiKeyCleared);
        return true;
      },
    });
  };

  const typing = (value: string) => {
    if (!busy) onKeyDraftChange(value);
  };

  const providerGroup = (marks: boolean) => (
    <div
      className="settings-segment settings-key-provider-segment"
      role="group"
      aria-label="选择自有 Key 服务商"
    >
      {PROVIDERS.map((row) => {
        const saved = configured(row.value);
        return (
          <button
            key={row.value}
            type="button"
            aria-pressed={row.value === provider.value}
            aria-label={saved ? `${row.label}，Key 已保存` : row.label}
            className={marks && saved ? "settings-key-provider-configured" : undefined}
            title={marks && saved ? `${row.keyLabel} Key 已保存` : undefined}
            disabled={busy}
            onClick={() => chooseProvider(row.value)}
          >
            {row.label}
            {marks && saved && <CheckIcon size={12} />}
          </button>
        );
      })}
    </div>
  );

  const shortcutRecorder = (variant: "field" | "row", extraBusy: boolean) =>
    shortcut ? (
      <ShortcutRecorder
        shortcut={shortcut.shortcut}
        busy={shortcut.busy || extraBusy}
        error={shortcut.error}
        onSetShortcut={shortcut.onSet}
        onError={shortcut.onError}
        variant={variant}
        capture={shortcut.capture}
      />
    ) : null;

  if (!officialServicesEnabled) {
    const saved = configured(provider.value);
    const saveDisabled = busy || (saved && keyDraft.trim() === "");
    return (
      <SettingsPaneSection>
        <SettingsRow
          title="启用智能整理"
          hint={known ? "开启后，粘贴文字或截图会自动填写待办" : "正在读取智能整理设置…"}
          control={
            <ToggleSwitch
              checked={preferences.enabled}
              disabled={busy || !known}
              label="启用智能整理"
              onToggle={(next) => change({ ...preferences, enabled: next })}
            />
          }
        />
        <SettingsRow
          title="快速整理"
          hint="选中文字或图片后按快捷键自动整理成待办"
          control={shortcutRecorder("field", false)}
        />
        <div className="settings-key-form">
          <div className="settings-stack">
            {providerGroup(true)}
            <div className="settings-input-row">
              <input
                className="settings-input settings-input-key"
                type="password"
                autoComplete="off"
                spellCheck={false}
                aria-label={`${provider.keyLabel} API Key`}
                placeholder={saved ? `${provider.keyLabel} Key 已保存` : `粘贴 ${provider.keyLabel} API Key`}
                value={keyDraft}
                disabled={busy}
                onChange={(event) => typing(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === "Enter" && !composing(event) && !saveDisabled) void saveKey();
                }}
              />
              <button
                type="button"
                className="primary-button"
                disabled={saveDisabled}
                onClick={() => void saveKey()}
              >
                {T.save}
              </button>
              <button
                type="button"
                className="secondary-button"
                disabled={busy || !saved}
                data-unavailable={!saved ? "" : undefined}
                onClick={clearKey}
              >
                {T.clear}
              </button>
            </div>
          </div>
        </div>
      </SettingsPaneSection>
    );
  }

  let status: string | null = null;
  if (!known) status = "正在读取智能整理设置…";
  else if (byok)
    status = `自有 Key · ${provider.label}${configured(provider.value) ? "" : " · 还没有保存 Key"}`;
  // Without a bound account, a saved key or the own key in use, the account's rows stand alone.
  const cardHidden = unbound && !hasSavedKey && !byok;
  const dimmed = off && !cardHidden;
  const stackClass = dimmed ? "smart-arrange-stack is-grouped is-off" : "smart-arrange-stack is-grouped";
  const context: SmartArrangeContextValue = {
    enabled: preferences.enabled,
    byokServing: byok,
    keyFormOpen: editorOpen,
    onUnboundChange: setUnbound,
  };
  const closeEditor = () => {
    onKeyDraftChange("");
    setEditorOpen(false);
  };

  return (
    <SettingsPaneSection>
      <SmartArrangeContext.Provider value={context}>
        <div className={stackClass}>
          {!byok && accountRows !== undefined && accountRows !== null && (
            <div className="smart-arrange-service" hidden={dimmed} inert={dimmed}>
              {accountRows}
            </div>
          )}
          {!cardHidden && (
            <div className="smart-arrange-card smart-arrange-main">
              <SettingsRow
                title="智能整理"
                hint={
                  off ? undefined : status ? (
                    <span className="smart-arrange-status">{status}</span>
                  ) : (
                    accountMetrics
                  )
                }
                control={
                  <ToggleSwitch
                    checked={preferences.enabled}
                    disabled={busy || !known}
                    label="启用智能整理"
                    onToggle={(next) => change({ ...preferences, enabled: next })}
                  />
                }
              />
              <div className="smart-arrange-dependent" hidden={off} inert={off}>
                <SettingsRow title="快捷键" control={shortcutRecorder("row", off)} />
                {(hasSavedKey || byok) && (
                  <>
                    <SettingsRow
                      title="自有 Key"
                      control={
                        <button
                          type="button"
                          className="smart-arrange-row-value"
                          aria-expanded={editorOpen}
                          aria-label={`自有 Key：${provider.label}，点击${editorOpen ? "收起" : "更改"}`}
                          disabled={busy || !known || off}
                          onClick={() => (editorOpen ? closeEditor() : setEditorOpen(true))}
                        >
                          {provider.label}
                          {editorOpen ? <CaretDownIcon size={14} /> : <CaretRightIcon size={14} />}
                        </button>
                      }
                    />
                    {editorOpen && (
                      <div className="settings-key-form smart-arrange-key-form">
                        <div className="settings-stack smart-arrange-key-editor" data-settings-own-escape="">
                          {providerGroup(false)}
                          <input
                            className="settings-input settings-input-key smart-arrange-key-input"
                            type="password"
                            autoComplete="off"
                            spellCheck={false}
                            aria-label={`${provider.keyLabel} API Key`}
                            placeholder="粘贴新的 Key"
                            value={keyDraft}
                            disabled={busy}
                            onChange={(event) => typing(event.target.value)}
                            onKeyDown={(event) => {
                              if (composing(event)) return;
                              if (event.key === "Enter" && keyDraft.trim() !== "") void saveKey();
                              if (event.key === "Escape") {
                                event.preventDefault();
                                event.stopPropagation();
                                closeEditor();
                              }
                            }}
                          />
                          <div className="smart-arrange-key-footer">
                            {byok ? (
                              <button
                                type="button"
                                className="text-button smart-arrange-key-start"
                                disabled={busy || !known}
                                onClick={() => {
                                  closeEditor();
                                  toOfficial();
                                }}
                              >
                                {T.clear}
                              </button>
                            ) : (
                              <button
                                type="button"
                                className="text-button smart-arrange-key-start"
                                disabled={busy || !configured(provider.value)}
                                onClick={clearKey}
                              >
                                {T.clear}
                              </button>
                            )}
                            <button
                              type="button"
                              className="text-button smart-arrange-key-cancel"
                              onClick={closeEditor}
                            >
                              {T.cancel}
                            </button>
                            <button
                              type="button"
                              className="primary-button smart-arrange-key-save"
                              disabled={busy || keyDraft.trim() === ""}
                              onClick={() => void saveKey()}
                            >
                              {T.save}
                            </button>
                          </div>
                        </div>
                      </div>
                    )}
                  </>
                )}
              </div>
            </div>
          )}
        </div>
      </SmartArrangeContext.Provider>
    </SettingsPaneSection>
  );
}
