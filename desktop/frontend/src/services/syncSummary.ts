import type { SyncReport } from "./records";

// The one line that says what a sync did, after a prefix such as "任务同步完成": the automatic sync
// loop and the settings page's own sync actions word their results with it.
export function syncSummary(
  prefix: string,
  report: Pick<SyncReport, "pushed" | "pulled" | "conflicts"> &
    Partial<
      Pick<
        SyncReport,
        "navigationChanged" | "navigationWarning" | "stepsWarning" | "repeatWarning" | "pushWarning"
      >
    >,
): string {
  const present = (text: string | null | undefined): text is string =>
    typeof text === "string" && text !== "";
  let suffix = present(report.navigationWarning)
    ? `；${report.navigationWarning}`
    : report.navigationChanged === true
      ? "，导航已同步"
      : "";
  if (present(report.stepsWarning)) suffix += `；${report.stepsWarning}`;
  if (present(report.repeatWarning)) suffix += `；${report.repeatWarning}`;
  if (present(report.pushWarning)) suffix += `；${report.pushWarning}`;
  const { pushed, pulled, conflicts } = report;
  if (pushed === 0 && pulled === 0 && conflicts === 0)
    return suffix === "" ? `${prefix}，数据无变化` : prefix + suffix;
  const conflictText =
    conflicts > 0 ? `，${conflicts} 条冲突${present(report.repeatWarning) ? "" : "以另一端为准"}` : "";
  return `${prefix}：上传 ${pushed} 条，接收 ${pulled} 条${conflictText}${suffix}`;
}
