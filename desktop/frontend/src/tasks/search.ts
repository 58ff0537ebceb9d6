import { match as pinyinMatch, polyphonic } from "pinyin-pro";
import {
  addDays,
  dayDifference,
  localMidnight,
  monthBounds,
  nowMs,
  parseTime,
  weekStart,
} from "../shared/dates";
import type { TodoTask } from "../services/records";
import { KeepsSortKey } from "./ordering";

// The search box's filter: plain text over source, title and note, pinyin for Chinese names and
// titles, and phrase filters that read short Chinese questions about dates and flags.

type SearchableTask = Pick<
  TodoTask,
  "customerName" | "title" | "note" | "status" | "dueAt" | "urgentAt" | "category" | "receivedAt"
>;

const HAN = /\p{Script=Han}/u;
const LETTERS = /^[a-z]+$/;

// The text itself where lowering leaves it as it is: one copy of a task's text, not two.
function lower(value: unknown): string {
  if (typeof value !== "string") return "";
  const lowered = value.toLowerCase();
  return lowered === value ? value : lowered;
}

// The library's matcher reads every text anew, which is too slow to run over thousands of tasks at
// each keystroke. Each text's readings are prepared once instead (its characters, lowered as the
// matcher lowers them, with the toneless readings of each), and the matcher's own walk runs over
// them. In front of it, a text can only match when each letter of the query occurs in some reading
// of its characters (or among its own letters), so the letters each text can offer are kept as a
// 26-bit mask, and the walk runs only where the query's mask fits.
// For a query of one letter the test is exact: the letter must begin a reading of some character
// (or be one of the text's own letters), which is what the matcher checks for a single letter; a
// second mask of those initial letters answers it without the walk.
interface CharReadings {
  // Whether the character is Han: a text with one is read by its readings.
  han: boolean;
  letters: number;
  initials: number;
  // The character itself when it has no reading, as the matcher takes it.
  readings: readonly string[];
  // The letters a to z that begin one of its readings, as a mask.
  first: number;
}
// A text as the walk reads it: its masks, and the text as the matcher lowers it, whose characters'
// readings the walk looks up as it goes. Kept for every task's source and title, which at 100,000
// tasks cost tens of megabytes as arrays of each character, its readings and their first letters.
interface PreparedText {
  han: boolean;
  letters: number;
  initials: number;
  lowered: string;
}
const charMasks = new Map<string, CharReadings>();
// The same by code point, which the walk reads a text by without making a text of each character.
const codeMasks = new Map<number, CharReadings>();
const textMasks = new Map<string, PreparedText>();
const MASK_CACHE_LIMIT = 50_000;
// The longest reading: past it, the rest of a query cannot be the start of one reading.
const MAX_READING = 6;

function lettersMask(text: string): number {
  let mask = 0;
  for (const ch of text.normalize("NFD").toLowerCase()) {
    const code = ch.charCodeAt(0) - 97;
    if (code >= 0 && code < 26) mask |= 1 << code;
  }
  return mask;
}

// The toned letters the matcher reads without their tone.
const TONELESS: Readonly<Record<string, string>> = Object.fromEntries(
  ["aāáǎà", "oōóǒò", "eēéěè", "iīíǐì", "uūúǔù", "üǖǘǚǜ", "nńňǹ", "mḿ", "êếề"].flatMap(([plain, ...toned]) =>
    toned.map((ch) => [ch, plain]),
  ),
);

const U_OR_V = (1 << (117 - 97)) | (1 << (118 - 97));

function charMask(ch: string): CharReadings {
  let mask = charMasks.get(ch);
  if (mask !== undefined) return mask;
  const own = lettersMask(ch);
  // One character's readings straight from the library's dictionary, as its matcher reads them:
  // its reader of whole texts would first build a dictionary of words, which takes a long moment
  // and which the search never uses (the bundle then leaves that dictionary out altogether).
  const readings = polyphonic(ch, { type: "array", toneType: "none" })[0] ?? [];
  // A character without readings stands for itself, its tone mark dropped as the matcher drops it.
  const itself = [TONELESS[ch] ?? ch];
  const kept = readings.length > 0 && !(readings.length === 1 && readings[0] === ch) ? readings : itself;
  let first = 0;
  for (const reading of kept) {
    const code = reading.charCodeAt(0) - 97;
    if (code >= 0 && code < 26) first |= 1 << code;
  }
  mask = { han: HAN.test(ch), letters: own, initials: own, readings: kept, first };
  if (mask.han) {
    for (const reading of readings) {
      mask.letters |= lettersMask(reading);
      mask.initials |= lettersMask(reading.slice(0, 1));
      if (reading.includes("ü")) mask.letters |= U_OR_V;
    }
  }
  charMasks.set(ch, mask);
  return mask;
}

function codeMask(code: number): CharReadings {
  let mask = codeMasks.get(code);
  if (mask === undefined) {
    mask = charMask(String.fromCodePoint(code));
    codeMasks.set(code, mask);
  }
  return mask;
}

// Reads the masks of `text` into `into`.
function maskInto(text: string, into: PreparedText): void {
  let letters = 0;
  let initials = 0;
  let han = false;
  // The masks are read from the text as written, the walk from it as the matcher lowers it; by
  // code point, without a text made of each character.
  for (let at = 0; at < text.length;) {
    const code = text.codePointAt(at)!;
    at += code > 0xffff ? 2 : 1;
    const one = codeMask(code);
    letters |= one.letters;
    initials |= one.initials;
    han ||= one.han;
  }
  into.han = han;
  into.letters = letters;
  into.initials = initials;
  into.lowered = lower(text);
}

function textMask(text: string): PreparedText {
  let mask = textMasks.get(text);
  if (mask !== undefined) return mask;
  mask = { han: false, letters: 0, initials: 0, lowered: "" };
  maskInto(text, mask);
  if (textMasks.size >= MASK_CACHE_LIMIT) textMasks.clear();
  textMasks.set(text, mask);
  return mask;
}

// A spelled query (letters a to z only) as the walk reads it: its letters' mask and each of its
// ends, cut once for all the texts it is run over.
interface SpelledQuery {
  text: string;
  mask: number;
  rests: readonly string[];
}

function spelledQuery(text: string): SpelledQuery {
  const rests: string[] = [];
  for (let j = 0; j < text.length; j += 1) rests.push(text.slice(j));
  return { text, mask: lettersMask(text), rests };
}

// The library matcher's walk (first letters or whole readings per character, characters may be
// skipped, the last part may be the start of a reading), answering only whether there is a match.
function walkMatches(text: PreparedText, spelled: SpelledQuery): boolean {
  const query = spelled.text;
  const length = query.length;
  const chars = text.lowered;
  // reached[j]: the query's first j letters are matched by characters read so far.
  let reached = new Uint8Array(length + 1);
  let next = new Uint8Array(length + 1);
  reached[0] = 1;
  for (let at = 0; at < chars.length;) {
    const code = chars.codePointAt(at)!;
    at += code > 0xffff ? 2 : 1;
    const one = codeMask(code);
    const readings = one.readings;
    const firsts = one.first;
    next.set(reached);
    for (let j = 1; j <= length; j += 1) {
      if (!reached[j - 1]) continue;
      const letter = query.charCodeAt(j - 1);
      if (code === letter) {
        if (j === length) return true;
        next[j] = 1;
      }
      if ((firsts & (1 << (letter - 97))) === 0) continue;
      next[j] = 1;
      const rest = spelled.rests[j - 1];
      let whole = -1;
      for (const reading of readings) {
        if (length - j <= MAX_READING && reading.startsWith(rest)) return true;
        // Only the first reading that the query goes on with counts, as in the matcher.
        if (whole < 0 && query.startsWith(reading, j - 1)) whole = reading.length;
      }
      if (whole > 0) next[j - 1 + whole] = 1;
    }
    [reached, next] = [next, reached];
  }
  return false;
}

function preparedMatches(mask: PreparedText, query: SpelledQuery): boolean {
  if (query.text.length === 1) return (mask.initials & query.mask) !== 0;
  if ((mask.letters & query.mask) !== query.mask) return false;
  return walkMatches(mask, query);
}

function pinyinMatches(text: unknown, query: SpelledQuery): boolean {
  if (typeof text !== "string") return false;
  const mask = textMask(text);
  return mask.han && preparedMatches(mask, query);
}

// The library matcher's own answer, without the prepared readings and the letter test in front of
// them (for tests of those).
export function pinyinMatchesUnfiltered(text: string, query: string): boolean {
  return HAN.test(text) && pinyinMatch(text, query) !== null;
}

export function pinyinMatchesFiltered(text: string, query: string): boolean {
  return pinyinMatches(text, spelledQuery(query));
}

// Each task's texts lowered once, with the readings of its Chinese source and title and the
// one-letter queries that find it.
export interface LoweredTexts {
  customer: string;
  titleText: string;
  noteText: string;
  customerReadings: PreparedText | null;
  titleReadings: PreparedText | null;
  // Bit n: the letter a + n finds the task, in one of its texts as written or as the first letter
  // of a reading of the source's or the title's characters.
  oneLetter: number;
}
// Those of a record of another making, kept while it keeps the texts they were prepared of.
interface KeptTexts extends LoweredTexts {
  customerName: unknown;
  title: unknown;
  note: unknown;
}
const loweredTexts = new WeakMap<object, KeptTexts>();

function asciiLetters(text: string): number {
  let mask = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i) - 97;
    if (code >= 0 && code < 26) mask |= 1 << code;
  }
  return mask;
}

function readingsOf(text: unknown): PreparedText | null {
  if (typeof text !== "string") return null;
  const mask = textMask(text);
  return mask.han ? mask : null;
}

// A title's readings outside the table of texts' readings: a title is its task's own, no text
// many tasks share, and a hundred thousand of them only pushed the shared ones out.
function ownReadingsOf(text: unknown): PreparedText | null {
  if (typeof text !== "string") return null;
  const mask = { han: false, letters: 0, initials: 0, lowered: "" };
  maskInto(text, mask);
  return mask.han ? mask : null;
}

function prepared(task: SearchableTask, own: boolean): LoweredTexts {
  const customer = lower(task.customerName);
  const titleText = lower(task.title);
  const noteText = lower(task.note);
  const customerReadings = readingsOf(task.customerName);
  const titleReadings = own ? ownReadingsOf(task.title) : readingsOf(task.title);
  return {
    customer,
    titleText,
    noteText,
    customerReadings,
    titleReadings,
    oneLetter:
      asciiLetters(customer) |
      asciiLetters(titleText) |
      asciiLetters(noteText) |
      (customerReadings?.initials ?? 0) |
      (titleReadings?.initials ?? 0),
  };
}

// A task of the page's own making keeps its prepared texts in itself, as it keeps its sort key
// (beside 100,000 records a weak table's entries cost more than the texts); its texts never
// change once its record is in, and its record's coming lets go of any prepared before.
function loweredOf(task: SearchableTask): LoweredTexts {
  if (task instanceof KeepsSortKey) {
    let texts = task.searchTextsRead as LoweredTexts | undefined;
    if (texts === undefined) {
      texts = prepared(task, true);
      task.searchTextsRead = texts;
    }
    return texts;
  }
  let kept = loweredTexts.get(task);
  if (
    kept === undefined ||
    kept.customerName !== task.customerName ||
    kept.title !== task.title ||
    kept.note !== task.note
  ) {
    kept = { ...prepared(task, false), customerName: task.customerName, title: task.title, note: task.note };
    loweredTexts.set(task, kept);
  }
  return kept;
}

export type SearchTexts = LoweredTexts;

// What the search reads of one task, prepared once for its record.
export function searchTexts(task: SearchableTask): SearchTexts {
  return loweredOf(task);
}

// Prepares what the search reads of these tasks ahead of the first key.
export function prepareSearchTexts(tasks: readonly SearchableTask[]): void {
  for (const task of tasks) loweredOf(task);
}

// The test of one query on a task's prepared texts, read once for all the tasks it is run over.
function textsMatcher(query: string): (texts: LoweredTexts) => boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return () => true;
  if (!LETTERS.test(q))
    return (texts) => texts.customer.includes(q) || texts.titleText.includes(q) || texts.noteText.includes(q);
  // One letter: the text test and the matcher's test of a single letter are both in the task's
  // one-letter mask.
  if (q.length === 1) {
    const bit = 1 << (q.charCodeAt(0) - 97);
    return (texts) => (texts.oneLetter & bit) !== 0;
  }
  const spelled = spelledQuery(q);
  // Many tasks share one source: each source's answer is walked once for this query.
  const sources = new Map<PreparedText, boolean>();
  const sourceMatches = (readings: PreparedText) => {
    let found = sources.get(readings);
    if (found === undefined) {
      found = preparedMatches(readings, spelled);
      sources.set(readings, found);
    }
    return found;
  };
  return (texts) => {
    if (texts.customer.includes(q) || texts.titleText.includes(q) || texts.noteText.includes(q)) return true;
    // The note is searched by its text only: long notes would make every short spelling match.
    return (
      (texts.customerReadings !== null && sourceMatches(texts.customerReadings)) ||
      (texts.titleReadings !== null && preparedMatches(texts.titleReadings, spelled))
    );
  };
}

function textMatcher(query: string): (task: SearchableTask) => boolean {
  const matches = textsMatcher(query);
  return (task) => matches(loweredOf(task));
}

export function textMatch(task: SearchableTask, query: string): boolean {
  return textMatcher(query)(task);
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

const OPEN_PHRASES =
  "还没做完|还没完成|还没处理完|还没弄完|还没办完|没做完|没完成|没处理完|没办完|还没办|还没做|未完成";
const FILLER_WORDS = [
  "所有",
  "全部",
  "都",
  "的",
  "了",
  "吗",
  "呢",
  "哪些",
  "哪条",
  "帮我看",
  "看一下",
  "查一下",
];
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
  const matches = textMatcher(query);
  if (!filter) return matches;
  const at = nowMs(now);
  return (task) => matches(task) || filter.test(task, at);
}

// One list as the search reads it: each task's prepared texts beside it, in the list's order, read
// once for all the keys typed over that list.
export interface SearchIndex {
  tasks: readonly SearchableTask[];
  texts: readonly LoweredTexts[];
}

export function searchIndex(tasks: readonly SearchableTask[]): SearchIndex {
  return { tasks, texts: tasks.map(loweredOf) };
}

// The positions in the index of the tasks that `searchPredicate` lets pass, in order: among
// `among` (positions in order) when given, else over the whole list.
export function searchPositions(
  index: SearchIndex,
  query: string,
  now?: Date | number,
  among?: Int32Array | null,
): Int32Array {
  const filter = detectPhraseFilter(query, now);
  const matches = textsMatcher(query);
  const at = nowMs(now);
  const { tasks, texts } = index;
  const found = new Int32Array(among ? among.length : tasks.length);
  let count = 0;
  const take = (position: number) => {
    if (matches(texts[position]) || (filter !== null && filter.test(tasks[position], at)))
      found[count++] = position;
  };
  if (among) for (const position of among) take(position);
  else for (let position = 0; position < tasks.length; position += 1) take(position);
  return found.slice(0, count);
}

// Whether every task that `query` finds was among what `previous` found, so that typing can
// narrow from the previous hits: the query goes on from the previous one (as the matcher reads
// both) and reads as no phrase filter, which would widen it. A text holding the longer query holds
// the shorter one, and a spelling that matches goes on from one that matches.
export function narrowsFrom(previous: string, query: string, now?: Date | number): boolean {
  const before = previous.trim().toLowerCase();
  return (
    before !== "" && query.trim().toLowerCase().startsWith(before) && detectPhraseFilter(query, now) === null
  );
}

export interface SearchNote {
  tone: "searching" | "settled";
  text: string;
}

// The note above ordinary results while no guesses run: what a recognised phrase was read as.
export function conditionNote(
  query: string,
  now?: Date | number,
  completedHistory = false,
): SearchNote | null {
  if (completedHistory) return null;
  const label = phraseFilterLabel(query, now);
  return label === null ? null : { tone: "settled", text: `奎芭按「${label}」帮你找` };
}
