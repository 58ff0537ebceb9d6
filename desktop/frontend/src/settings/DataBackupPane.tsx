import { ConfirmDialog } from "../controls/ConfirmDialog";
import { MiniSelect } from "../controls/MiniSelect";
import { SettingsRow } from "../controls/SettingsRow";
import { focusableDisabled } from "../controls/focusableDisabled";
import { ToggleSwitch } from "../controls/ToggleSwitch";
import { CaretDownIcon } from "../icons/icons";
import type { BackupImportPreview, DirectoryPreview } from "../services/records";
import type { RevealTarget } from "../services/settingsService";
import { attachmentsInsideData, displayPath, relativeDayText, shortPath } from "./dataPaths";
import type { PaneKit } from "./paneKit";
import { SettingsTexts as T } from "./texts";

// Where the data lives and how to open or move it, the automatic backup, a backup at once, and the
// manual export and restore. Moving and restoring are two steps: the back end lets the user pick
// and answers a preview; only the confirmation sends its token back.

const FREQUENCIES = [
  { value: "daily", label: "每天一次" },
  { value: "weekly", label: "每周一次" },
] as const;

const KEEP_CHOICES = Array.from({ length: 10 }, (_, i) => `${i + 1}份`);

function PathText({ path }: { path: string }) {
  const shown = displayPath(path);
  return (
    <span className="settings-directory-path" dir="rtl" title={shown}>
      {/* The marks keep a right-to-left span from moving the path's own slashes. */}
      <bdi dir="ltr">{shortPath(path)}</bdi>
    </span>
  );
}

export function DataBackupPane({
  kit,
  directoryPreview,
  importPreview,
  onDirectoryPreview,
  onImportPreview,
}: {
  kit: PaneKit;
  directoryPreview: DirectoryPreview | null;
  importPreview: BackupImportPreview | null;
  onDirectoryPreview: (preview: DirectoryPreview | null) => void;
  onImportPreview: (preview: BackupImportPreview | null) => void;
}) {
  const { snapshot, settings, busy, controller } = kit;
  const storageRoot =
    typeof snapshot.storageRoot === "string" && snapshot.storageRoot !== "" ? snapshot.storageRoot : null;
  const location = storageRoot ?? snapshot.dataDirectory;
  const showDetails =
    !storageRoot && !attachmentsInsideData(snapshot.dataDirectory, snapshot.screenshotDirectory);
  const autoOn = settings.autoBackupEnabled === true;
  const frequency = settings.autoBackupFrequency === "weekly" ? "weekly" : "daily";
  const keep =
    typeof settings.autoBackupKeep === "number" &&
    settings.autoBackupKeep >= 1 &&
    settings.autoBackupKeep <= 10
      ? settings.autoBackupKeep
      : 3;
  const last = relativeDayText(settings.lastAutoBackupAt);
  const reveal = (target: RevealTarget) => void controller.revealFolder(target);

  const chooseLocation = async () => {
    if (busy) return;
    const result = await controller.chooseDirectory("storage");
    if (result.ok && result.value) onDirectoryPreview(result.value);
  };
  const chooseImport = async () => {
    if (busy) return;
    const result = await controller.chooseBackupImport();
    if (result.ok && result.value) onImportPreview(result.value);
  };

  return (
    <section className="settings-pane is-current">
      <div className="settings-stack settings-backup-block">
        <div className="settings-stack settings-directory-list">
          <SettingsRow
            title={T.dataHereTitle}
            hint={<PathText path={location} />}
            control={
              <div className="settings-button-row">
                <button
                  type="button"
                  className="settings-line-action"
                  onClick={() => reveal(storageRoot ? "storage" : "data")}
                >
                  {T.openFolder}
                </button>
                <button
                  type="button"
                  className="settings-line-action"
                  {...focusableDisabled(busy, () => void chooseLocation())}
                >
                  {T.browse}
                </button>
              </div>
            }
          />
          {showDetails && (
            <details className="settings-directory-details">
              <summary className="settings-line-action">
                {T.storageDetails}
                <CaretDownIcon size={12} />
              </summary>
              <SettingsRow
                title="数据"
                hint={<PathText path={snapshot.dataDirectory} />}
                control={
                  <button
                    type="button"
                    className="settings-line-action"
                    aria-label="打开数据文件夹"
                    onClick={() => reveal("data")}
                  >
                    {T.openFolder}
                  </button>
                }
              />
              <SettingsRow
                title="附件"
                hint={<PathText path={snapshot.screenshotDirectory} />}
                control={
                  <button
                    type="button"
                    className="settings-line-action"
                    aria-label="打开附件文件夹"
                    onClick={() => reveal("screenshots")}
                  >
                    {T.openFolder}
                  </button>
                }
              />
            </details>
          )}
        </div>

        <div className="settings-auto-backup-group" role="group" aria-label="自动备份设置">
          <SettingsRow
            title={T.autoBackupTitle}
            hint={last ? `上次 ${last}` : "还没备份过"}
            control={
              <>
                <button
                  type="button"
                  className="settings-line-action"
                  {...focusableDisabled(busy, () => void controller.backupNow())}
                >
                  {T.backupNow}
                </button>
                <ToggleSwitch
                  checked={autoOn}
                  disabled={busy}
                  label={T.autoBackupTitle}
                  onToggle={(next) => void kit.save({ autoBackupEnabled: next })}
                />
              </>
            }
          />
          {autoOn && (
            <>
              <SettingsRow
                title="备份频率"
                hint="软件运行时执行"
                control={
                  <div className="settings-backup-frequency">
                    <MiniSelect
                      ariaLabel="自动备份频率"
                      value={FREQUENCIES.find((row) => row.value === frequency)!.label}
                      options={FREQUENCIES.map((row) => row.label)}
                      disabled={busy}
                      onChange={(label) => {
                        const row = FREQUENCIES.find((choice) => choice.label === label);
                        if (row) void kit.save({ autoBackupFrequency: row.value });
                      }}
                    />
                  </div>
                }
              />
              <SettingsRow
                title={T.autoBackupKeepTitle}
                hint={T.autoBackupKeepHint(keep)}
                control={
                  <MiniSelect
                    ariaLabel="自动备份保留份数"
                    value={`${keep}份`}
                    options={KEEP_CHOICES}
                    disabled={busy}
                    onChange={(label) => {
                      const count = Number.parseInt(label, 10);
                      if (count >= 1 && count <= 10) void kit.save({ autoBackupKeep: count });
                    }}
                  />
                }
              />
            </>
          )}
        </div>

        <SettingsRow
          title={T.porterTitle}
          hint={T.porterHint}
          control={
            <div className="settings-button-row">
              <button
                type="button"
                className="settings-line-action"
                {...focusableDisabled(busy, () => void controller.exportBackup())}
              >
                {T.exportOne}
              </button>
              <button
                type="button"
                className="settings-line-action"
                {...focusableDisabled(busy, () => void chooseImport())}
              >
                {T.importBackup}
              </button>
              <button
                type="button"
                className="settings-line-action"
                {...focusableDisabled(busy, () => void controller.exportMarkdown())}
              >
                {T.exportMarkdown}
              </button>
            </div>
          }
        />
      </div>

      {importPreview && (
        <ConfirmDialog
          title={T.importPreviewTitle}
          confirmLabel={T.importPreviewConfirm}
          danger
          busy={busy}
          onConfirm={() => {
            if (busy || controller.getState().busy) return;
            // The preview closes whether the restore succeeds or not: its token is spent.
            void controller.importBackup(importPreview.token).finally(() => onImportPreview(null));
          }}
          onCancel={() => onImportPreview(null)}
        >
          <div className="settings-preview-list">
            <div className="settings-preview-row">
              <span className="settings-preview-label">文件</span>
              <span>{importPreview.fileName}</span>
            </div>
            <div className="settings-preview-row">
              <span className="settings-preview-label">任务</span>
              <span>{importPreview.taskCount} 条</span>
            </div>
            <div className="settings-preview-row">
              <span className="settings-preview-label">附件</span>
              <span>{importPreview.attachmentCount} 个</span>
            </div>
          </div>
          {importPreview.missingAttachmentCount > 0 && (
            <p className="settings-dialog-message" role="alert">
              {T.missingAttachments(importPreview.missingAttachmentCount)}
            </p>
          )}
          {importPreview.message && <p className="settings-dialog-message">{importPreview.message}</p>}
          <p className="settings-dialog-message">{T.importPreviewMessage}</p>
        </ConfirmDialog>
      )}

      {directoryPreview && (
        <ConfirmDialog
          title={T.directoryPreviewTitle}
          confirmLabel={T.directoryPreviewConfirm}
          busy={busy}
          onConfirm={() => {
            if (busy || controller.getState().busy) return;
            void controller
              .applyDirectoryChange(directoryPreview.token)
              .finally(() => onDirectoryPreview(null));
          }}
          onCancel={() => onDirectoryPreview(null)}
        >
          <div className="settings-preview-list">
            <div className="settings-preview-row">
              <span className="settings-preview-label">来源</span>
              <span className="settings-preview-source">{displayPath(directoryPreview.source)}</span>
            </div>
            <div className="settings-preview-row">
              <span className="settings-preview-label">目标</span>
              <span>{displayPath(directoryPreview.destination)}</span>
            </div>
          </div>
          {directoryPreview.message && <p className="settings-dialog-message">{directoryPreview.message}</p>}
        </ConfirmDialog>
      )}
    </section>
  );
}
