// What the main window's specs share: commands that must succeed, drafts, local time stamps as
// the page reads them, the page opened on its first list, and the cards and tabs by their texts.
import assert from "node:assert/strict";

export async function invokeOk(host, command, args) {
  const answer = await host.invoke(command, args);
  assert.equal(answer.status, 200, `${command} answered ${answer.status}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

export function draft(over) {
  return {
    customerName: "",
    title: "",
    note: "",
    receivedAt: new Date().toISOString(),
    dueAt: null,
    attachmentPaths: [],
    ...over,
  };
}

// Local times as the page's own zone reads them: `days` from today at `hour`:00, as RFC 3339 text.
export function stampsIn(page, list) {
  return page.evaluate((wanted) => {
    const two = (n) => String(n).padStart(2, "0");
    return wanted.map(([days, hour]) => {
      const d = new Date();
      d.setHours(hour, 0, 0, 0);
      d.setDate(d.getDate() + days);
      const offset = -d.getTimezoneOffset();
      const abs = Math.abs(offset);
      const zone = `${offset >= 0 ? "+" : "-"}${two(Math.floor(abs / 60))}:${two(abs % 60)}`;
      return {
        stamp: `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:00:00.000${zone}`,
        day: `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`,
        monthDay: `${d.getMonth() + 1}月${d.getDate()}日`,
      };
    });
  }, list);
}

// Every test starts from an empty store, archived tasks included.
export async function clearStore(host) {
  for (const command of ["larkwell_list_tasks", "larkwell_list_archived"]) {
    for (const task of await invokeOk(host, command, {}))
      await invokeOk(host, "larkwell_delete_task", { id: task.id });
  }
}

// Runs `load` (going to a page or reloading it) and waits until the page's event stream is open.
// The page draws itself and its first list before that stream's own request is answered, and what
// the host sends it before then (the settings opened from the tray, a data change) reaches no page.
export async function listening(page, load) {
  const opened = page.waitForResponse((response) => new URL(response.url()).pathname === "/events");
  opened.catch(() => undefined);
  await load();
  await opened;
}

export async function openMain(page, host) {
  await listening(page, () => page.goto(host.pageUrl("")));
  await page.locator(".larkwell-app").waitFor();
  await page.locator(".skeleton-card").first().waitFor({ state: "detached" });
}

// The box of an element that is about to be dragged, once it stays where it is and takes the pointer:
// a card the store has just moved is drawn again in its new place, and its handle is disabled while
// its own change is saved, so a box read at once can belong to an element that is already gone.
export async function steadyBox(locator) {
  let last = null;
  const until = Date.now() + 10000;
  for (;;) {
    const box = (await locator.isEnabled().catch(() => false)) ? await locator.boundingBox() : null;
    if (box && last && JSON.stringify(box) === JSON.stringify(last)) return box;
    if (Date.now() > until) throw new Error(`no steady box for ${locator}: last read ${JSON.stringify(box)}`);
    last = box;
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Retries an assertion until it holds or `ms` (20 s unless given) have passed: the page follows
// the store's events, which on a busy machine can take seconds to arrive and be drawn.
export async function eventually(check, ms = 20000) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > until) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

export const card = (page, title) =>
  page.locator("article.task-card", { has: page.locator("h2", { hasText: title }) });
export const tab = (page, label) =>
  page.locator(".narrow-status-nav .status-tab", {
    has: page.locator(".status-tab-label", { hasText: label }),
  });

export async function tabCounts(page) {
  return page
    .locator(".narrow-status-nav .status-tab")
    .evaluateAll((tabs) =>
      Object.fromEntries(
        tabs.map((t) => [
          t.querySelector(".status-tab-label").textContent,
          Number(t.querySelector(".status-count").textContent),
        ]),
      ),
    );
}
