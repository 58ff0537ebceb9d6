export type DisplayTone = "danger" | "success" | "info" | "neutral";

export interface MessageRecord {
  tone: string;
  text: string;
  actionLabel?: string;
  onAction?: () => void;
  persistent?: boolean;
}

export function displayTone(tone: unknown): DisplayTone {
  switch (tone) {
    case "error":
    case "danger":
      return "danger";
    case "success":
      return "success";
    case "notice":
    case "info":
      return "info";
    default:
      return "neutral";
  }
}

// The bar shows short notices without sentence stops: a stop between sentences reads as a comma,
// and a stop at the end or before an exclamation or question mark goes away.
export function normaliseMessageText(text: string): string {
  return text
    .replace(/[。．]+/g, "，")
    .replace(/，(?=[！？!?])/g, "")
    .replace(/，+$/, "");
}
