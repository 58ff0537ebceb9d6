// What a typed time means, and how the arrow keys step it.

export type TimeParse = { valid: true; value: string } | { valid: false };

const two = (n: number) => String(n).padStart(2, "0");

// Forgiving time entry: "9:30", "09:30", "9", "930", "1430", a full-width colon; empty text is
// no time (valid, value "").
export function parseTypedTime(text: string): TimeParse {
  const t = text.trim().replace("：", ":");
  if (t === "") return { valid: true, value: "" };
  let hours: number;
  let minutes: number;
  let m: RegExpExecArray | null;
  if ((m = /^(\d{1,2}):(\d{2})$/.exec(t))) {
    hours = Number(m[1]);
    minutes = Number(m[2]);
  } else if (/^\d{1,2}$/.test(t)) {
    hours = Number(t);
    minutes = 0;
  } else if (/^\d{3,4}$/.test(t)) {
    hours = Number(t.slice(0, -2));
    minutes = Number(t.slice(-2));
  } else {
    return { valid: false };
  }
  if (hours >= 24 || minutes >= 60) return { valid: false };
  return { valid: true, value: `${two(hours)}:${two(minutes)}` };
}

// Which part of the text the caret is on.
export function caretPart(text: string, caret: number): "hour" | "minute" {
  const colon = text.replace("：", ":").indexOf(":");
  if (colon >= 0) return caret <= colon ? "hour" : "minute";
  const lead = text.length - text.trimStart().length;
  const body = text.trim();
  if (body.length <= 2) return "hour";
  return caret - lead < body.length - 2 ? "hour" : "minute";
}

// The time after one arrow step, wrapping around the day; null when the text is not a time.
export function stepTime(
  text: string,
  part: "hour" | "minute",
  direction: 1 | -1,
  shift = false,
): string | null {
  const parsed = parseTypedTime(text);
  if (!parsed.valid) return null;
  const base = parsed.value === "" ? "00:00" : parsed.value;
  const total = Number(base.slice(0, 2)) * 60 + Number(base.slice(3, 5));
  const step = part === "hour" ? 60 : shift ? 5 : 1;
  const next = (((total + direction * step) % 1440) + 1440) % 1440;
  return `${two(Math.floor(next / 60))}:${two(next % 60)}`;
}

export const TIME_ERROR = "请输入 00:00–23:59，例如 09:30";
