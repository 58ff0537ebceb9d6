// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { TodoTask } from "../../services/records";
import { localMs, localStamp, makeTask } from "../../tasks/taskFixtures";
import { DeliveryCalendar, type DeliveryCalendarProps } from "./DeliveryCalendar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  host = null;
});

function draw(over: Partial<DeliveryCalendarProps>) {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const props: DeliveryCalendarProps = {
    tasks: [],
    month: "2027-03",
    onMonthChange: () => undefined,
    selectedDay: null,
    onSelectDay: () => undefined,
    now: localMs(2027, 3, 10, 9),
    colorOf: () => "#72a2c8",
    onEdit: () => undefined,
    renderCard: (task: TodoTask, handle) => (
      <article className="task-card">
        {handle}
        <h2>{task.title}</h2>
      </article>
    ),
    onSchedule: () => undefined,
    onHandleClick: () => undefined,
    undo: null,
    undoBusy: false,
    onUndo: () => undefined,
    onDismissUndo: () => undefined,
    ...over,
  };
  act(() => root!.render(<DeliveryCalendar {...props} />));
  return host;
}

describe("the delivery calendar", () => {
  it("shows three tasks of a busy day and the count of the rest", () => {
    const tasks = ["一", "二", "三", "四", "五"].map((title) =>
      makeTask({ title, dueAt: localStamp(2027, 3, 12, 10) }),
    );
    const page = draw({ tasks });
    const cell = page.querySelector("[data-calendar-day='2027-03-12']")!;
    expect([...cell.querySelectorAll(".wr-cal-task")].map((b) => b.textContent)).toEqual(["一", "二", "三"]);
    expect(cell.querySelector(".wr-cal-more")?.textContent).toBe("还有 2 项");
    expect(page.querySelector(".wr-date-number.is-today [aria-hidden]")?.textContent).toBe("10");
    expect(page.querySelectorAll(".wr-cal-blank").length).toBe(4);
  });

  it("strikes through a done task's chip", () => {
    const page = draw({
      tasks: [
        makeTask({
          title: "已交",
          status: "completed",
          completedAt: localStamp(2027, 3, 3),
          dueAt: localStamp(2027, 3, 3),
        }),
      ],
    });
    expect(page.querySelector(".wr-cal-task")?.classList.contains("is-done")).toBe(true);
  });

  it("opens the due-date dialog on a click of the handle that was not a drag", () => {
    const onHandleClick = vi.fn();
    const page = draw({ tasks: [makeTask({ title: "整理合同" })], selectedDay: "undated", onHandleClick });
    const handle = page.querySelector<HTMLButtonElement>("button[aria-label='拖动整理合同安排日期']")!;
    act(() => handle.click());
    expect(onHandleClick).toHaveBeenCalledTimes(1);
    expect(page.querySelector(".wr-date-detail h3")?.textContent).toBe("未排期任务");
  });

  it("says when the chosen day has nothing", () => {
    const page = draw({ selectedDay: "2027-03-04" });
    expect(page.querySelector(".wr-date-detail .wr-empty")?.textContent).toBe("这一天没有安排");
    expect(page.querySelector(".wr-calendar-layout")?.classList.contains("has-selection")).toBe(true);
  });
});
