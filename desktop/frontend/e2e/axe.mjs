// axe-core in a page of the real program: `axeCheck(page, what)` runs its rules on the page as it
// stands and fails on every critical or serious violation, except the contrasts that the style's
// own token values give (KEPT_CONTRASTS: each by rule, element and colours, so that another
// colour on the same element fails again). The engine is handed to the page from the test, never
// through the program's own files.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
let engine = null;
const source = () => (engine ??= readFileSync(require.resolve("axe-core/axe.min.js"), "utf8"));

// Text colours below 4.5:1 (3:1 for large text) that the design tokens give as they stand.
export const KEPT_CONTRASTS = [
  {
    selector: ".feedback-bar.success .feedback-text",
    fg: ["#16c456"],
    why: "success text: --success on white, 2.31:1",
  },
  {
    selector: ".primary-button.is-danger",
    fg: ["#ffffff"],
    why: "the destructive button: white on --danger, 3.55:1 (2.42:1 dark)",
  },
  {
    selector: ".due-pill, .due-pill *",
    fg: ["#b85f53", "#a57b2b"],
    why: "the due pills' overdue and today tones, 3.73:1 and 3.28:1",
  },
  {
    selector: ".overview-empty-drop",
    fg: ["#b0b0b0", "#595959"],
    why: "the board's empty-column note: --text-faint, 2.16:1 (2.37:1 dark)",
  },
  {
    selector: ".sc-host *",
    fg: ["#8b8b8b", "#999999"],
    why: "the selection windows' muted text: --sc-muted, 3.4:1",
  },
  {
    selector: ".sc-option, .sc-option *",
    fg: ["#737373", "#aaaaaa"],
    why: "the selection card's option buttons: #737373 on --sc-soft, 4.46:1",
  },
  {
    selector: ".settings-sidebar .sidebar-category-summary",
    fg: ["#6e6e6e"],
    why: "a selected settings item's summary: --text-secondary on the selection colour",
  },
  {
    selector: ".task-menu-item.is-danger, .task-menu-item.is-danger *",
    fg: ["#ff3849"],
    why: "the card menu's 删除: the menus' --danger on white, 3.55:1",
  },
  {
    selector: ".ostrel-float-empty",
    fg: ["#83868b"],
    why: "the ball panel's empty note: the floating --text-muted on white, 3.65:1",
  },
];

// Runs in the page: the violations left once the kept contrasts are taken out.
async function runRules(kept) {
  const result = await window.axe.run(document, { resultTypes: ["violations"] });
  const hex = (text) => (typeof text === "string" ? text.toLowerCase() : "");
  const isKept = (rule, node) => {
    if (rule !== "color-contrast") return false;
    const target = node.target?.[0];
    const element = typeof target === "string" ? document.querySelector(target) : null;
    const data = node.any?.[0]?.data ?? {};
    return kept.some((k) => element?.matches(k.selector) && (!k.fg || k.fg.includes(hex(data.fgColor))));
  };
  const left = [];
  for (const v of result.violations) {
    if (v.impact !== "critical" && v.impact !== "serious") continue;
    const nodes = v.nodes.filter((node) => !isKept(v.id, node));
    if (nodes.length > 0)
      left.push({
        id: v.id,
        impact: v.impact,
        help: v.help,
        nodes: nodes
          .slice(0, 6)
          .map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1, 3).join(" ")}`),
      });
  }
  return left;
}

// The critical and serious violations of the page as it stands, less the `kept` ones.
export async function axeFindings(page, kept = KEPT_CONTRASTS) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(source());
  return page.evaluate(runRules, kept);
}

export async function axeCheck(page, what) {
  const left = await axeFindings(page);
  assert.deepEqual(
    left,
    [],
    `${what}: axe finds ${left.map((v) => `${v.id} (${v.impact}): ${v.help}\n    ${v.nodes.join("\n    ")}`).join("\n  ")}`,
  );
}
