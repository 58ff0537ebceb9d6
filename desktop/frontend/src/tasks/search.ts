import { match as pinyinMatch, pinyin } from "pinyin-pro";
import { addDays, dayDifference, localMidnight, monthBounds, nowMs, parseTime, weekStart } from "../shared/dates";
import type { TodoTask } from "../services/records";

// The search box's filter: plain text over source, title and note, pinyin for Chinese names and
// titles, and phrase filters that read short Chinese questions about dates and flags.

type SearchableTask = Pick<
  TodoTask,
  "customerName" | "title" | "note" | "status" | "dueAt" | "urgentAt" | "category" | "receivedAt"
>;

const HAN = /\p{Script=Han}/u;
const LETTERS = /^[a-z]+$/;

function lower(value: unknown): string {
  return typeof value === "string" ? value.toLowerCase() : "";
}

// The matcher reads every text anew, which is too slow to run over thousands of tasks at each
// keystroke. A text can only match when each letter of the query occurs in some reading of its
// characters (or among its own letters), so the letters each text can offer are kept as a 26-bit
// mask, and the matcher runs only where the query's mask fits.
// For a query of one letter the test is exact: the letter must begin a reading of some character
// (or be one of the text's own letters), which is what the matcher checks for a single letter; a
// second mask of those initial letters answers it without the matcher.
const charMasks = new Map<string, { letters: number; initials: number }>();
const textMasks = new Map<string, { letters: number; initials: number }>();
const MASK_CACHE_LIMIT = 50_000;

function lettersMask(text: string): number {
  let mask = 0;
  for (const ch of text.normalize("NFD").toLowerCase()) {
    const code = ch.charCodeAt(0) - 97;
    if (code >= 0 && code < 26) mask |= 1 << code;
  }
  return mask;
}

const U_OR_V = (1 << (117 - 97)) | (1 << (118 - 97));

function charMask(ch: string): { letters: number; initials: number } {
  let mask = charMasks.get(ch);
  if (mask !== undefined) return mask;
  const own = lettersMask(ch);
  mask = { letters: own, initials: own };
  if (HAN.test(ch)) {
    for (const reading of pinyin(ch, { multiple: true, type: "array", toneType: "none" })) {
      mask.letters |= lettersMask(reading);
      mask.initials |= lettersMask(reading.slice(0, 1));
      if (reading.includes("ü")) mask.letters |= U_OR_V;
    }
  }
  charMasks.set(ch, mask);
  return mask;
}

function textMask(text: string): { letters: number; initials: number } {
  let mask = textMasks.get(text);
  if (mask !== undefined) return mask;
  mask = { letters: 0, initials: 0 };
  for (const ch of text) {
    const one = charMask(ch);
    mask.letters |= one.letters;
    mask.initials |= one.initials;
  }
  if (textMasks.size >= MASK_CACHE_LIMIT) textMasks.clear();
  textMasks.set(text, mask);
  return mask;
}

function pinyinMatches(text: unknown, query: string, queryMask: number): boolean {
  if (typeof text !== "string" || !HAN.test(text)) return false;
  const mask = textMask(text);
  if (query.length === 1) return (mask.initials & queryMask) !== 0;
  if ((mask.letters & queryMask) !== queryMask) return false;
  return pinyinMatch(text, query) !== null;
}

// The matcher's own answer, without the letter test in front of it (for tests of that test).
export function pinyinMatchesUnfiltered(text: string, query: string): boolean {
  return HAN.test(text) && pinyinMatch(text, query) !== null;
}

export function pinyinMatchesFiltered(text: string, query: string): boolean {
  return pinyinMatches(text, query, lettersMask(query));
}

export function textMatch(task: SearchableTask, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  if (lower(task.customerName).includes(q) || lower(task.title).includes(q) || lower(task.note).includes(q)) return true;
  if (!LETTERS.test(q)) return false;
  // The note is searched by its text only: long notes would make every short spelling match.
  const mask = lettersMask(q);
  return pinyinMatches(task.customerName, q, mask) || pinyinMatches(task.title, q, mask);
}

export interface PhraseFilter {
  key: string;
  label: string;
  literal?: string;
  test: (task: SearchableTask, now?: Date | number) => boolean;
}

const isOpen = (task: SearchableTask) => task.status !== "completed";

// Calendar days from today to the task's due day, or null without a readable due date.
function dueIn(task: SearchableTask, at: number): number | null {
  const due = parseTime(task.dueAt);
  return due === null ? null : dayDifference(due, at);
}

function openDueWithin(from: number, to: number): PhraseFilter["test"] {
  return (task) => {
    if (!isOpen(task)) return false;
    const due = parseTime(task.dueAt);
    if (due === null) return false;
    const day = localMidnight(due);
    return day >= from && day <= to;
  };
}

const OPEN_PHRASES = "还没做完|还没完成|还没处理完|还没弄完|还没办完|没做完|没完成|没处理完|没办完|还没办|还没做|未完成";
const FILLER_WORDS = ["所有", "全部", "都", "的", "了", "吗", "呢", "哪些", "哪条", "帮我看", "看一下", "查一下"];
const WEEKDAYS: Readonly<Record<string, number>> = { 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 日: 7, 天: 7 };

type FilterRule = {
  pattern: RegExp;
  build: (query: string, found: RegExpExecArray, at: number) => PhraseFilter;
};

const RULES: FilterRule[] = [
  {
    pattern: /逾期|过期|超期|拖过|没赶上|迟了/,
    build: (_q, _m, at) => ({
      key: "overdue",
      label: "过了约定的日子还没做完",
      test: (task) => {
        const d = isOpen(task) ? dueIn(task, at) : null;
        return d !== null && d <= -1 && d >= -100_000;
      },
    }),
  },
  {
    pattern: /快?要到期|即将到期|快到期|临期|快到时间|快要到截止/,
    build: (_q, _m, at) => ({
      key: "due_soon",
      label: "两天内就到期的",
      test: (task) => {
        const d = isOpen(task) ? dueIn(task, at) : null;
        return d !== null && d >= 0 && d <= 2;
      },
    }),
  },
  {
    pattern: /今天.{0,2}(到期|截止|要完成|要做|要交|得做完)|今天要(完成|做|交)|当天要做的?/,
    build: (_q, _m, at) => ({
      key: "due_today",
      label: "今天到期还没做完",
      test: (task) => isOpen(task) && dueIn(task, at) === 0,
    }),
  },
  {
    pattern: /(?:周|星期|礼拜)([一二三四五六日天])(?:号|日)?(之前|以前|前)/,
    build: (_q, found, at) => {
      const today = localMidnight(at);
      let limit = addDays(weekStart(at), WEEKDAYS[found[1]] - 1);
      if (limit < today) limit = addDays(limit, 7);
      return {
        key: "due_before_weekday",
        label: `这周${found[1]}之前到期还没做完`,
        test: (task) => {
          if (!isOpen(task)) return false;
          const due = parseTime(task.dueAt);
          return due !== null && localMidnight(due) <= limit;
        },
      };
    },
  },
  {
    pattern: /(这|本|下)(周|星期|个?月)/,
    build: (query, _m, at) => {
      const month = query.includes("月") && !query.includes("周");
      const next = query.includes("下");
      let from: number;
      let to: number;
      if (month) {
        const bounds = monthBounds(at, next ? 1 : 0);
        from = bounds.first;
        to = bounds.last;
      } else {
        from = addDays(weekStart(at), next ? 7 : 0);
        to = addDays(from, 6);
      }
      return {
        key: `due_${next ? "next" : "this"}_${month ? "month" : "week"}`,
        label: `${next ? "下" : "这"}${month ? "个月里到期还没做完" : "周里到期还没做完"}`,
        test: openDueWithin(from, to),
      };
    },
  },
  {
    pattern: /(没|未|不)(写|定|设|填|安排|有)(了)?(日期|时间|截止)/,
    build: () => ({
      key: "no_due_date",
      label: "没写约定日子还没做完",
      test: (task) => isOpen(task) && (task.dueAt === null || task.dueAt === undefined || task.dueAt === ""),
    }),
  },
  {
    pattern: /加急|紧急|最急|优先(做|处理)?|顶到前面/,
    build: () => ({
      key: "urgent",
      label: "标了加急还没做完",
      test: (task) => isOpen(task) && typeof task.urgentAt === "string" && task.urgentAt !== "",
    }),
  },
  {
    pattern: /没分类|没有分类|未分类/,
    build: () => ({
      key: "no_category",
      label: "还没归到某个分类里",
      test: (task) => typeof task.category !== "string" || task.category.trim() === "",
    }),
  },
  {
    pattern: /拖了很久|放了很久|搁很久|拖挺久|很久没(做|弄)|一直没(做|动|办|弄)/,
    build: (_q, _m, at) => ({
      key: "long_pending",
      label: "收了两周还没做完",
      test: (task) => {
        if (!isOpen(task)) return false;
        const received = parseTime(task.receivedAt);
        return received !== null && dayDifference(at, received) >= 14;
      },
    }),
  },
  {
    pattern: new RegExp(OPEN_PHRASES),
    build: (query) => {
      let literal = query.replace(new RegExp(OPEN_PHRASES, "g"), " ");
      for (const word of FILLER_WORDS) literal = literal.split(word).join(" ");
      literal = literal.replace(/\s+/g, " ").trim();
      return {
        key: "open_with",
        label: literal === "" ? "还没做完的" : `提到${literal}还没做完`,
        literal,
        test: (task) => isOpen(task) && (literal === "" || textMatch(task, literal)),
      };
    },
  },
];

export function detectPhraseFilter(query: string, now?: Date | number): PhraseFilter | null {
  const q = typeof query === "string" ? query.trim() : "";
  if (q === "") return null;
  const at = nowMs(now);
  for (const rule of RULES) {
    const found = rule.pattern.exec(q);
    if (found) return rule.build(q, found, at);
  }
  return null;
}

export function phraseFilterLabel(query: string, now?: Date | number): string | null {
  return detectPhraseFilter(query, now)?.label ?? null;
}

// The test the data core applies: a phrase filter widens the plain text search, never narrows it.
export function searchPredicate(query: string, now?: Date | number): (task: SearchableTask) => boolean {
  const filter = detectPhraseFilter(query, now);
  if (!filter) return (task) => textMatch(task, query);
  const at = nowMs(now);
  return (task) => textMatch(task, query) || filter.test(task, at);
}

export interface SearchNote {
  tone: "searching" | "settled";
  text: string;
}

// The note above ordinary results while no guesses run: what a recognised phrase was read as.
export function conditionNote(query: string, now?: Date | number, completedHistory = false): SearchNote | null {
  if (completedHistory) return null;
  const label = phraseFilterLabel(query, now);
  return label === null ? null : { tone: "settled", text: `奎芭按「${label}」帮你找` };
}
