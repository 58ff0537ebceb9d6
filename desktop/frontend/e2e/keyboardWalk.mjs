// What the keyboard walks of every window share: after each key, the focus is on a control (not
// the body), that control looks different from itself without the focus, and the accessibility
// tree gives it a name. `walker(page)` keeps the names of the stops it met, in order.
import assert from "node:assert/strict";

// Transitions off, so that a style read right after a focus change is the style it settles on;
// the pointer rests in a corner, so that hover does not stand in for focus.
export async function still(page) {
  await page.addStyleTag({
    content: "*, *::before, *::after { transition: none !important; animation: none !important; }",
  });
  const size = page.viewportSize();
  if (size) await page.mouse.move(size.width - 1, size.height - 1);
}

// Run in the page (`page.evaluate(focusLook, properties)`): the focused element's look (these
// computed-style properties of it, its parent and its card) against the same element without the
// focus: inside a task card the focus then rests on the card, elsewhere nowhere. Null when the
// focus is on no element.
export function focusLook(properties) {
  const el = document.activeElement;
  if (!el || el === document.body || el === document.documentElement) return null;
  const look = (node) => {
    if (!node) return "";
    const s = getComputedStyle(node);
    return properties.map((name) => s[name]).join("|");
  };
  const parts = (node) =>
    [look(node), look(node.parentElement), look(node.closest("article.task-card"))].join("#");
  const focused = parts(el);
  const card = el.closest("article.task-card");
  if (card && card !== el) card.focus({ preventScroll: true });
  else el.blur();
  const plain = parts(el);
  el.focus({ preventScroll: true });
  const tag = el.tagName.toLowerCase();
  return {
    tag,
    role: el.getAttribute("role") ?? tag,
    tabIndex: el.tabIndex,
    html: el.outerHTML.slice(0, 160),
    label:
      el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.textContent.trim().slice(0, 20),
    changed: focused !== plain && document.activeElement === el,
  };
}

// Outline, ring, border, background, text colour, opacity and underline.
const WALK_LOOK = [
  "outlineStyle",
  "outlineWidth",
  "outlineColor",
  "boxShadow",
  "borderTopColor",
  "borderBottomColor",
  "backgroundColor",
  "color",
  "opacity",
  "textDecorationLine",
];

async function readFocus(page) {
  const seen = await page.evaluate(focusLook, WALK_LOOK);
  if (!seen) return { control: false };
  const { tag, role } = seen;
  const control =
    ["button", "input", "textarea", "select", "a", "article", "summary"].includes(tag) ||
    /^(button|menuitem|menuitemradio|menuitemcheckbox|radio|checkbox|tab|option|textbox|switch|slider|dialog|menu|link|combobox)$/.test(
      role,
    );
  // A dialog or menu that takes the focus itself (by script only) is the surface, not a
  // control: it needs a name, not a ring.
  const surface = /^(dialog|menu|alertdialog)$/.test(role) && seen.tabIndex < 0;
  return { control, surface, tag, role, html: seen.html, shows: surface || seen.changed };
}

// The name the accessibility tree gives the focused element (ariaSnapshot's first line).
async function focusedName(page) {
  const snapshot = await page.locator("*:focus").first().ariaSnapshot({ timeout: 5000 });
  // A line with a YAML special character (such as "#") comes quoted: `- 'role "name"'`.
  const first = snapshot
    .split("\n")[0]
    .replace(/^- '(.*)'(:?)$/, (_, inner, colon) => `- ${inner.replaceAll("''", "'")}${colon}`);
  const match = /^- [\w-]+ "((?:[^"\\]|\\.)+)"/.exec(first);
  return { name: match ? match[1] : null, line: first };
}

export function walker(page) {
  const seen = [];
  const check = async (what) => {
    // A view that hands the focus on does so within a frame or two: read until it settles.
    const until = Date.now() + 5000;
    for (;;) {
      const state = await readFocus(page);
      let failure = null;
      if (!state.control) failure = `${what}: the focus is on ${state.tag ? state.html : "the page body"}`;
      else if (!state.shows) failure = `${what}: the focus on ${state.html} cannot be seen`;
      if (!failure) {
        const { name, line } = await focusedName(page);
        if (name === null) failure = `${what}: the focused ${state.html} has no accessible name (${line})`;
        else {
          seen.push(name);
          return name;
        }
      }
      if (Date.now() > until) assert.fail(failure);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  return {
    seen,
    check,
    // Presses a key and checks where the focus went; returns the focused control's name. A window
    // has no browser chrome for the focus to leave to: Tab from its last stop (Shift+Tab from its
    // first) goes round to the other end, with no stop on nothing between.
    async press(key, what = key) {
      await page.keyboard.press(key);
      return check(`${what} (after ${key})`);
    },
    // Tabs (or Shift+Tabs) until a control of that name has the focus, checking every stop.
    async tabTo(name, { back = false, limit = 40 } = {}) {
      const wanted = typeof name === "string" ? (n) => n === name : (n) => name.test(n);
      for (let i = 0; i < limit; i += 1) {
        const got = await this.press(back ? "Shift+Tab" : "Tab", `on the way to ${name}`);
        if (wanted(got)) return got;
      }
      assert.fail(`no Tab stop named ${name} within ${limit} (stops: ${seen.slice(-limit).join(", ")})`);
    },
  };
}

export const activeAttr = (page, name) =>
  page.evaluate((n) => document.activeElement?.getAttribute(n) ?? null, name);
