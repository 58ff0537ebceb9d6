import { SettingsRow } from "../controls/SettingsRow";
import type { PaneKit } from "./paneKit";
import { ArrowUpRightIcon, RepoLogoIcon } from "./paneIcons";

// The version, the update state and its actions, the privacy note, the local diagnostics export
// and the licence of the published source.

export interface UpdateInfo {
  available: boolean;
  release: { version: string } | null;
  download: "idle" | "downloading" | "ready" | "failed";
  progress: { downloadedBytes: number; totalBytes: number | null };
  installing: boolean;
  canInstall: boolean;
  installationMode: string;
  actionError: string | null;
  onDownload?: () => void;
  onInstall?: () => void;
  onRedownload?: () => void;
}

export function byteText(count: number): string {
  if (count >= 1_048_576) return `${(count / 1_048_576).toFixed(1)} MB`;
  if (count >= 1024) return `${Math.round(count / 1024)} KB`;
  return `${count} B`;
}

export function updateHint(update: UpdateInfo): string {
  const version = update.release?.version ?? "";
  if (update.actionError) return update.actionError;
  if (update.download === "downloading") return `正在下载 v${version}…`;
  if (update.download === "ready") {
    if (!update.canInstall) return "请先保存或关闭待办，并等待当前操作结束后再安装。";
    return update.installationMode === "manual"
      ? "打开安装包后，退出 Larkwell，将新版拖到原安装位置并替换，再重新打开。"
      : "已下载好，点「立即安装」会自动退出并重新打开。";
  }
  if (update.download === "failed") return "下载失败，可重试。";
  if (update.installing) return "正在启动安装器…";
  return `发现新版本 v${version}`;
}

function UpdateAction({ update }: { update: UpdateInfo }) {
  const manual = update.installationMode === "manual";
  if (update.download === "downloading") {
    const { downloadedBytes, totalBytes } = update.progress;
    const known = typeof totalBytes === "number" && totalBytes > 0;
    const percent = known ? Math.min(100, Math.round((downloadedBytes / totalBytes) * 100)) : 0;
    return (
      <div className="settings-update-progress" role="status">
        <div className="settings-update-progress-track">
          <span
            className={known ? undefined : "indeterminate"}
            style={{ width: known ? `${percent}%` : "100%" }}
          />
        </div>
        <span className="settings-update-progress-text">
          {known
            ? `${percent}% · ${byteText(downloadedBytes)} / ${byteText(totalBytes)}`
            : `已下载 ${byteText(downloadedBytes)}`}
        </span>
      </div>
    );
  }
  if (update.download === "ready") {
    const label = manual
      ? update.installing
        ? "正在打开…"
        : "打开安装包"
      : update.installing
        ? "正在启动安装器…"
        : "立即安装";
    return (
      <div className="settings-button-row">
        <button
          type="button"
          className="primary-button"
          disabled={!update.canInstall || update.installing}
          onClick={update.onInstall}
        >
          {label}
        </button>
        {manual && update.actionError && update.onRedownload && (
          <button
            type="button"
            className="secondary-button"
            disabled={update.installing}
            onClick={update.onRedownload}
          >
            重新下载
          </button>
        )}
      </div>
    );
  }
  return (
    <button type="button" className="primary-button" onClick={update.onDownload}>
      {update.download === "failed" ? "重试下载" : manual ? "下载新版" : "立即更新"}
    </button>
  );
}

export function AboutPane({
  kit,
  update,
  updateChecking,
  onCheckUpdate,
  onOpenReleaseLetter,
  canExportDiagnostics,
  hasFeedbackCentre = false,
  onOpenRepo,
}: {
  kit: PaneKit;
  update: UpdateInfo | null;
  updateChecking: boolean;
  onCheckUpdate?: () => void;
  onOpenReleaseLetter?: () => void;
  canExportDiagnostics: boolean;
  hasFeedbackCentre?: boolean;
  onOpenRepo?: () => Promise<unknown>;
}) {
  const { snapshot, controller } = kit;
  const offered = update?.available === true && update.release !== null;
  let updateRowHint;
  if (offered) updateRowHint = updateHint(update!);
  else if (updateChecking) updateRowHint = "正在检查更新…";
  else if (onOpenReleaseLetter)
    updateRowHint = (
      <button
        type="button"
        className="text-button settings-release-letter-link"
        onClick={onOpenReleaseLetter}
      >
        看看这版更新了什么
        <ArrowUpRightIcon size={12} />
      </button>
    );
  else updateRowHint = "从官方渠道获取新版本";

  return (
    <section className="settings-pane is-current">
      <SettingsRow title="当前版本" control={<span className="setting-value">{snapshot.version}</span>} />
      <SettingsRow
        title="软件更新"
        hint={updateRowHint}
        control={
          offered ? (
            <UpdateAction update={update!} />
          ) : (
            <button
              type="button"
              className="secondary-button"
              disabled={updateChecking || !onCheckUpdate}
              onClick={onCheckUpdate}
            >
              {updateChecking ? "检查中…" : "检查更新"}
            </button>
          )
        }
      />
      <SettingsRow
        title="数据与隐私"
        hint="资料默认存本地。官方整理仅发送本次文字或图片至 Tavenor；开启微信同步后，任务保存至云端。"
      />
      {!hasFeedbackCentre && canExportDiagnostics && (
        <SettingsRow
          title="本地诊断"
          hint="只记录显示与运行环境，不含待办内容，不自动发送。"
          control={
            <button
              type="button"
              className="secondary-button"
              disabled={kit.busy}
              onClick={() => void controller.exportDiagnostics()}
            >
              导出诊断
            </button>
          }
        />
      )}
      <SettingsRow
        title="开源许可"
        hint="公开仓库中的源代码按其中写明的开源许可发布；当前版本还包含公开仓库中没有的组件。"
        control={
          onOpenRepo ? (
            <button
              type="button"
              className="icon-action settings-repo-link"
              title="在浏览器中打开仓库"
              aria-label="在浏览器中打开仓库"
              onClick={() => void onOpenRepo().catch(() => kit.showMessage("error", "未能打开浏览器"))}
            >
              <RepoLogoIcon size={16} />
            </button>
          ) : undefined
        }
      />
    </section>
  );
}
