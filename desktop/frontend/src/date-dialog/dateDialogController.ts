import type { RepeatRule } from "../services/records";
import {
  adaptLastRule,
  copyRule,
  customRuleError,
  DATE_PAGE_RULE_ERROR,
  presetRule,
  readLastRule,
  ruleValid,
} from "../repeat/repeatRules";
import { isDayText, isTimeText, todayPlus } from "../pickers/dateText";
import { TIME_ERROR } from "../pickers/timeRules";

// The date dialog's own state and decisions: the day, time and repeat rule being chosen, the page
// shown (the day, a custom repeat rule, that rule's end), and when the dialog may be put away. The
// component measures, places and draws; what it is handed (the kind, saving, the callbacks) comes
// in at every render.

export type DateKind = "start" | "due" | "reminder";

export interface DateDraft {
  date: string;
  time: string;
  repeat: RepeatRule | null;
}

export type DatePage = "date" | "custom" | "end";

export interface DateDialogState {
  date: string;
  time: string;
  repeat: RepeatRule | null;
  timeExpanded: boolean;
  timeValid: boolean;
  page: DatePage;
  custom: RepeatRule | null;
  customEdited: boolean;
  lastValid: number;
  menuOpen: boolean;
  localError: string;
}

export interface DateDialogCallbacks {
  kind: DateKind;
  saving: boolean;
  onDraft?: (draft: DateDraft) => void;
  onClose: () => void;
  onDismiss?: (draft: DateDraft) => void;
  onClear?: () => void;
}

// What an Escape asks of the page besides the state: to give the focus back to the repeat entry.
export type EscapeOutcome = "none" | "focus-repeat-entry";

const intervalValid = (interval: number) => Number.isInteger(interval) && interval >= 1 && interval <= 99;

export class DateDialogController {
  private state: DateDialogState;
  private readonly listeners = new Set<() => void>();
  private callbacks: DateDialogCallbacks;
  // Set when a person moved to another page: the page then takes the focus to its first control.
  private pageChangedByUser = false;

  constructor(initial: DraftStart, callbacks: DateDialogCallbacks) {
    this.callbacks = callbacks;
    this.state = {
      date: initial.date,
      time: initial.time,
      repeat: initial.repeat ? copyRule(initial.repeat) : null,
      timeExpanded: false,
      timeValid: true,
      page: "date",
      custom: null,
      customEdited: false,
      lastValid: 1,
      menuOpen: false,
      localError: "",
    };
  }

  getSnapshot = (): DateDialogState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // The newest render's kind, saving state and callbacks.
  update(callbacks: DateDialogCallbacks): void {
    this.callbacks = callbacks;
  }

  // The day a repeat rule starts from: the chosen one, else today.
  get ruleDay(): string {
    return isDayText(this.state.date) ? this.state.date : todayPlus(0);
  }

  takePageChange(): boolean {
    const changed = this.pageChangedByUser;
    this.pageChangedByUser = false;
    return changed;
  }

  setTimeExpanded = (timeExpanded: boolean): void => this.set({ timeExpanded });
  setTimeValid = (timeValid: boolean): void => this.set({ timeValid });
  setMenuOpen = (menuOpen: boolean): void => this.set({ menuOpen });

  goPage = (page: DatePage): void => {
    this.pageChangedByUser = true;
    this.set({ menuOpen: false, page });
  };

  pickDay = (day: string): void => {
    const { kind } = this.callbacks;
    const { time, repeat } = this.state;
    if (kind === "due" && day === "") {
      this.set({ date: "", time: "", repeat: null, localError: "" });
      this.report({ date: "", time: "", repeat: null });
      return;
    }
    const clears =
      (kind === "reminder" && day && isTimeText(time)) || (kind === "due" && ruleValid(repeat, day));
    this.set(clears ? { date: day, localError: "" } : { date: day });
    this.report({ date: day, time, repeat });
  };

  changeTime = (value: string): void => {
    const { date, repeat } = this.state;
    this.set(date && value ? { time: value, localError: "" } : { time: value });
    this.report({ date, time: value, repeat });
  };

  chooseRule = (rule: RepeatRule | null): void => {
    const day = rule ? this.ruleDay : this.state.date;
    this.set(
      ruleValid(rule, day) ? { date: day, repeat: rule, localError: "" } : { date: day, repeat: rule },
    );
    this.report({ date: day, time: this.state.time, repeat: rule });
  };

  enterCustom = (): void => {
    const day = this.ruleDay;
    const { repeat } = this.state;
    const start = repeat
      ? copyRule(repeat)
      : (adaptLastRule(readLastRule(), day) ?? presetRule("weekly", day)!);
    this.set({
      custom: start,
      customEdited: false,
      lastValid: intervalValid(start.interval) ? start.interval : 1,
    });
    this.goPage("custom");
  };

  changeCustom = (patch: Partial<RepeatRule>): void => {
    const { custom } = this.state;
    if (!custom) return;
    const next = { ...custom, ...patch };
    this.set(
      intervalValid(next.interval)
        ? { custom: next, customEdited: true, lastValid: next.interval }
        : { custom: next, customEdited: true },
    );
    this.applyCustom(next);
  };

  // The end day of the custom rule, picked on its own page.
  pickEnd = (day: string): void => {
    if (!day) return;
    this.changeCustom({ until: day });
    this.goPage("custom");
  };

  back = (): void => {
    const { page } = this.state;
    if (page === "end") this.goPage("custom");
    else if (page === "custom") {
      this.leaveCustom();
      this.goPage("date");
    }
  };

  // Closing by the button, the mask, Escape on the day page or the window losing the focus: with
  // `onDismiss` the draft is handed over only once it can be kept.
  dismiss = (): void => {
    const { kind, saving, onDismiss, onClose } = this.callbacks;
    if (saving) return;
    const { date, time, repeat, page, custom, customEdited, timeValid } = this.state;
    if (onDismiss) {
      const rule = page !== "date" && custom ? (customEdited ? custom : repeat) : repeat;
      if (!timeValid) return this.set({ localError: "请输入有效时间后再收起" });
      if (kind === "reminder" && ((date && !time) || (!date && time)))
        return this.set({ localError: "请选择日期和具体提醒时间后再收起" });
      if (kind === "due" && !ruleValid(rule, date))
        return this.set({ localError: "请检查交付日期和重复设置后再收起" });
      this.set({ localError: "" });
      onDismiss({ date, time, repeat: rule });
      return;
    }
    if (page !== "date") this.leaveCustom();
    onClose();
  };

  remove = (): void => {
    const { saving, onClear, onDismiss, onClose } = this.callbacks;
    if (saving) return;
    const empty = { date: "", time: "", repeat: null };
    this.set(empty);
    this.report(empty);
    if (onClear) onClear();
    else if (onDismiss) onDismiss(empty);
    else onClose();
  };

  // Escape, once the entries that take their own have had it: an open repeat list closes, the day
  // page closes the dialog, another page goes back.
  escape(): EscapeOutcome {
    if (this.callbacks.saving) return "none";
    const { menuOpen, page } = this.state;
    if (menuOpen) {
      this.set({ menuOpen: false });
      return "focus-repeat-entry";
    }
    if (page === "date") this.dismiss();
    else this.back();
    return "none";
  }

  private leaveCustom(): void {
    const { custom, lastValid } = this.state;
    if (!custom) return;
    const fixed = intervalValid(custom.interval) ? custom : { ...custom, interval: lastValid };
    this.set({ custom: fixed });
    this.applyCustom(fixed);
  }

  private applyCustom(rule: RepeatRule): void {
    const day = this.ruleDay;
    if (!ruleValid(rule, day)) return;
    this.set({ date: day, repeat: copyRule(rule), localError: "" });
    this.report({ date: day, time: this.state.time, repeat: copyRule(rule) });
  }

  private report(draft: DateDraft): void {
    this.callbacks.onDraft?.(draft);
  }

  private set(patch: Partial<DateDialogState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }
}

export interface DraftStart {
  date: string;
  time: string;
  repeat?: RepeatRule | null;
}

const TITLES: Record<DateKind, string> = { reminder: "设置提醒", start: "选择开始日期", due: "选择交付日期" };

export function dateDialogTitle(kind: DateKind, page: DatePage): string {
  return page === "end" ? "重复截止日期" : page === "custom" ? "重复" : TITLES[kind];
}

// The line under the dialog: the caller's error first, then the page's own, else for a reminder
// a hint; `isError` says whether it is read out as an alert.
export function dateDialogNote(
  state: DateDialogState,
  ruleDay: string,
  facts: { kind: DateKind; error: string; snoozeNote?: string },
): { text: string; isError: boolean } {
  const { page, custom, localError, timeValid, repeat, date, time, timeExpanded } = state;
  let text = "";
  if (facts.error) text = facts.error;
  else if (page === "date") {
    text =
      localError ||
      (!timeValid
        ? TIME_ERROR
        : facts.kind === "due" && repeat && !ruleValid(repeat, date)
          ? DATE_PAGE_RULE_ERROR
          : "");
  } else text = (custom ? customRuleError(custom, ruleDay) : "") || localError;
  if (text || facts.kind !== "reminder") return { text, isError: true };
  return {
    text: timeExpanded
      ? "输入1430，即14:30（下午2:30）"
      : facts.snoozeNote || (date && !time ? "选择具体时间后生效" : ""),
    isError: false,
  };
}
