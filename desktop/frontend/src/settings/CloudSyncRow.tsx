import { useCallback, useEffect, useRef, useState } from "react";
import { SettingsRow } from "../controls/SettingsRow";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import type { SyncReport, SyncStatus } from "../services/records";
import { syncSummary } from "../services/syncSummary";
import type { SettingsController } from "./controller";
import { relativeDayText } from "./dataPaths";

// The account pane's cloud-sync row: one switch for task sync with the official service. Its
// messages stay in its own hint and never reach the page's message bar.

export interface CloudSyncService {
  syncStatus?: () => Promise<SyncStatus>;
  syncNow?: () => Promise<SyncReport>;
}

export const CloudSyncTexts = {
  title: "自动同步到微信小程序",
  switchLabel: "云同步",
  off: "开启后手机上和电脑共用这一份；不开启就只存在这台电脑上",
  onUnknown: "任务会自动同步到官方服务",
  onWaiting: "已开启自动同步，等待第一次同步",
  turnedOn: "已开启自动同步",
  firstSyncFailed: "已开启自动同步，首次同步暂时失败；稍后会自动重试",
  turnedOff: "已关闭自动同步，云端与进度都保留",
} as const;

export function cloudSyncHint(
  syncEnabled: boolean,
  status: SyncStatus | null,
  now: Date = new Date(),
): string {
  if (!syncEnabled) return CloudSyncTexts.off;
  if (!status) return CloudSyncTexts.onUnknown;
  if (typeof status.lastPushAt !== "string" || status.lastPushAt === "") return CloudSyncTexts.onWaiting;
  const when = relativeDayText(status.lastPushAt, now) ?? status.lastPushAt;
  const pending =
    typeof status.pendingPush === "number" && status.pendingPush > 0
      ? ` · ${status.pendingPush} 条待上传`
      : "";
  return `已自动同步 · 上次 ${when}${pending}`;
}

export function CloudSyncRow({
  controller,
  service,
  syncEnabled,
}: {
  controller: SettingsController;
  service: CloudSyncService;
  syncEnabled: boolean;
}) {
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const live = useRef(true);
  const reads = useRef(0);

  // Only the newest read's answer counts; a failed one leaves no status.
  const readStatus = useCallback(async () => {
    const number = ++reads.current;
    let next: SyncStatus | null = null;
    try {
      next = service.syncStatus ? await service.syncStatus() : null;
    } catch {
      next = null;
    }
    if (live.current && number === reads.current) setStatus(next);
  }, [service]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  useEffect(() => {
    void readStatus();
  }, [readStatus, syncEnabled]);

  const toggle = async (next: boolean) => {
    setBusy(true);
    setMessage(null);
    let text: string;
    const saved = await controller.update({ syncEnabled: next }, { quiet: true });
    if (!saved.ok) text = saved.message;
    else if (!next) text = CloudSyncTexts.turnedOff;
    else {
      try {
        if (!service.syncNow) throw new Error("no sync");
        text = syncSummary(CloudSyncTexts.turnedOn, await service.syncNow());
      } catch {
        text = CloudSyncTexts.firstSyncFailed;
      }
    }
    if (!live.current) return;
    setMessage(text);
    setBusy(false);
    void readStatus();
  };

  return (
    <div className="settings-stack">
      <SettingsRow
        title={CloudSyncTexts.title}
        hint={message ?? cloudSyncHint(syncEnabled, status)}
        control={
          <ToggleSwitch
            checked={syncEnabled}
            disabled={busy}
            label={CloudSyncTexts.switchLabel}
            onToggle={(next) => void toggle(next)}
          />
        }
      />
    </div>
  );
}
