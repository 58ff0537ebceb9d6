// How the data pane words times and paths: the last backup as a day relative to today, paths
// without the long-path prefixes, long paths cut in the middle so that their end stays visible.

const two = (n: number) => String(n).padStart(2, "0");

const localMidnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

// "今天 HH:mm", "昨天 HH:mm", else the date (with the year only when it is not this one); none for
// an empty or unreadable time.
export function relativeDayText(text: unknown, now: Date = new Date()): string | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return null;
  const days = Math.round((localMidnight(now) - localMidnight(at)) / 86_400_000);
  const clock = `${two(at.getHours())}:${two(at.getMinutes())}`;
  if (days === 0) return `今天 ${clock}`;
  if (days === 1) return `昨天 ${clock}`;
  const monthDay = `${at.getMonth() + 1}月${at.getDate()}日`;
  return at.getFullYear() === now.getFullYear() ? monthDay : `${at.getFullYear()}年${monthDay}`;
}

export function displayPath(path: string): string {
  if (path.startsWith("\\\\?\\UNC\\")) return `\\\\${path.slice(8)}`;
  if (/^\\\\\?\\[A-Za-z]:\\/.test(path)) return path.slice(4);
  return path;
}

const SHORT_PATH_MAX = 40;

export function shortPath(path: string): string {
  const shown = displayPath(path);
  if ([...shown].length <= SHORT_PATH_MAX) return shown;
  const parts = shown.split(/[\\/]/).filter((part) => part !== "");
  if (/^[A-Za-z]:/.test(shown) && parts.length > 3) return `${parts[0]}\\…\\${parts.slice(-2).join("\\")}`;
  if (shown.startsWith("\\\\") && parts.length > 4)
    return ["\\", parts[0], parts[1], "…", ...parts.slice(-2)].join("\\");
  if (shown.startsWith("/") && parts.length > 2) return `/…/${parts.slice(-2).join("/")}`;
  return shown;
}

function comparable(path: string): string {
  let shown = displayPath(path);
  if (/^[A-Za-z]:/.test(shown) || shown.startsWith("\\\\")) shown = shown.replace(/\\/g, "/").toLowerCase();
  return shown.replace(/\/+$/, "");
}

// Whether the attachment folder sits in (or is) the data folder, so that one location says all.
export function attachmentsInsideData(dataDirectory: string, attachmentDirectory: string): boolean {
  const data = comparable(dataDirectory);
  const attachments = comparable(attachmentDirectory);
  return attachments === data || attachments.startsWith(`${data}/`);
}
