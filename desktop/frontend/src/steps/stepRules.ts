// The checklist rules of the steps dialog.
import type { TodoStep } from "../services/records";

export const MAX_STEPS = 100;
export const MAX_STEP_TEXT = 200;

const DIGITS = ["", "一", "二", "三", "四", "五", "六", "七", "八", "九"];

// 1 to 100 in Chinese numerals, as the row placeholders count them.
export function chineseNumber(n: number): string {
  if (n === 100) return "一百";
  if (n < 10) return DIGITS[n] ?? String(n);
  const tens = Math.floor(n / 10);
  const units = n % 10;
  return `${tens === 1 ? "" : DIGITS[tens]}十${DIGITS[units]}`;
}

export function stepPlaceholder(index: number): string {
  return `第${chineseNumber(index + 1)}步要做什么`;
}

// The steps worth keeping: those with text, trimmed.
export function cleanSteps(steps: readonly TodoStep[]): TodoStep[] {
  return steps.filter((step) => step.text.trim() !== "").map((step) => ({ ...step, text: step.text.trim() }));
}

export function hasStepText(steps: readonly TodoStep[] | undefined): boolean {
  return (steps ?? []).some((step) => step.text.trim() !== "");
}

export function newStep(): TodoStep {
  return { id: crypto.randomUUID(), text: "", completed: false };
}

export function moveStep<T>(rows: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= rows.length || to >= rows.length) return [...rows];
  const next = [...rows];
  const [row] = next.splice(from, 1);
  next.splice(to, 0, row);
  return next;
}

export function sameSteps(a: readonly TodoStep[], b: readonly TodoStep[]): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
