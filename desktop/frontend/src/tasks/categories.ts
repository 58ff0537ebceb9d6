// Category identity and colours. Two tasks share a category when their keys are equal; the empty
// key is "未分类".

export const UNCATEGORISED_LABEL = "未分类";
export const UNCATEGORISED_COLOUR = "rgba(0, 0, 0, 0.16)";
export const CATEGORY_PALETTE = ["#72a2c8", "#d78178", "#d4aa62", "#77b594", "#9b82c0", "#c47e9c"] as const;

const BUILT_IN_COLOURS: Readonly<Record<string, string>> = {
  工作: CATEGORY_PALETTE[0],
  生活: CATEGORY_PALETTE[1],
  杂事: CATEGORY_PALETTE[2],
  客户对接: CATEGORY_PALETTE[3],
  学习: CATEGORY_PALETTE[4],
};

// Each name's key made once: a search keys every hit, and tasks share a few names, so the keys
// are one text each rather than one a task. Let go once it holds this many names.
const KEYS_LIMIT = 2_000;
const keys = new Map<string, string>();

export function categoryKey(name: unknown): string {
  if (typeof name !== "string") return "";
  let key = keys.get(name);
  if (key === undefined) {
    key = name.trim().toLowerCase();
    if (keys.size >= KEYS_LIMIT) keys.clear();
    keys.set(name, key);
  }
  return key;
}

// The fallback colour of a category name; a colour the user set wins over it.
export function categoryColour(name: unknown): string {
  if (typeof name !== "string") return UNCATEGORISED_COLOUR;
  const builtIn = Object.prototype.hasOwnProperty.call(BUILT_IN_COLOURS, name)
    ? BUILT_IN_COLOURS[name]
    : undefined;
  if (builtIn) return builtIn;
  const key = categoryKey(name);
  if (key === "") return UNCATEGORISED_COLOUR;
  let h = 0;
  for (let i = 0; i < key.length; i += 1) h = (h * 31 + key.charCodeAt(i)) % 997;
  return CATEGORY_PALETTE[h % 6];
}

export interface CategoryOption {
  id: string;
  label: string;
  color: string;
}

// The choices of a category filter: uncategorised first, then the given names, then the
// categories of the tasks in order of first appearance, each key once.
export function categoryOptions(
  tasks: readonly { category?: string | null }[],
  extraNames: readonly string[] = [],
): CategoryOption[] {
  const options: CategoryOption[] = [{ id: "", label: UNCATEGORISED_LABEL, color: UNCATEGORISED_COLOUR }];
  const seen = new Set<string>([""]);
  // Tasks of one category often come in runs: a name just read adds nothing.
  let last: unknown = "";
  const add = (raw: unknown) => {
    if (typeof raw !== "string" || raw === last) return;
    last = raw;
    const key = categoryKey(raw);
    if (seen.has(key)) return;
    seen.add(key);
    const name = raw.trim();
    options.push({ id: name, label: name, color: categoryColour(name) });
  };
  extraNames.forEach(add);
  tasks.forEach((task) => add(task.category));
  return options;
}

// Adds one task's category to the counts (`sign` 1) or takes it off (-1).
export function countCategory(
  counts: Map<string, number>,
  task: { category?: string | null },
  sign: 1 | -1,
): void {
  const key = categoryKey(task.category);
  const count = (counts.get(key) ?? 0) + sign;
  if (count === 0) counts.delete(key);
  else counts.set(key, count);
}
