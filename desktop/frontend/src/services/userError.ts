export const FALLBACK_USER_MESSAGE = "操作未完成，请稍后重试";

// Every caught failure becomes an Error whose message can be shown as it is: the back end already
// words its refusals for the user, so a usable text is kept byte for byte.
export function toUserError(value: unknown): Error {
  if (value instanceof Error) return value;
  if (typeof value === "string" && value.trim() !== "") return new Error(value);
  return new Error(FALLBACK_USER_MESSAGE);
}

// For views that have a fallback text of their own: the Error's message when it is not blank,
// a non-blank rejected text as it is, the fallback otherwise.
export function userMessageOr(value: unknown, fallback: string): string {
  if (value instanceof Error) return value.message.trim() !== "" ? value.message : fallback;
  if (typeof value === "string" && value.trim() !== "") return value;
  return fallback;
}
