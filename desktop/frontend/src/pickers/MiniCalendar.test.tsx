// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { MiniCalendar } from "./MiniCalendar";
import { testRoot } from "../shared/testRoot";

const view = testRoot();

const stops = () =>
  Array.from(view.host.querySelectorAll<HTMLButtonElement>(".mini-calendar-day")).filter(
    (day) => day.tabIndex === 0,
  );
const press = (key: string) =>
  act(() => {
    document.activeElement!.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }),
    );
  });

describe("the day grid", () => {
  it("is one Tab stop on the chosen day, and the arrows move by day and week across months", () => {
    act(() => view.root.render(<MiniCalendar value="2027-03-30" onSelect={() => undefined} />));
    expect(stops().map((day) => day.dataset.day)).toEqual(["2027-03-30"]);
    act(() => stops()[0].focus());
    press("ArrowDown");
    expect((document.activeElement as HTMLElement).dataset.day).toBe("2027-04-06");
    expect(view.host.querySelector(".mini-calendar-title")?.textContent).toBe("2027 年 4 月");
    expect(stops().map((day) => day.dataset.day)).toEqual(["2027-04-06"]);
    press("Home");
    expect((document.activeElement as HTMLElement).dataset.day).toBe("2027-04-05");
    press("ArrowLeft");
    expect((document.activeElement as HTMLElement).dataset.day).toBe("2027-04-04");
    press("Enter");
    expect((document.activeElement as HTMLElement).dataset.day).toBe("2027-04-04");
  });

  it("does not move before the first day that can be chosen", () => {
    act(() =>
      view.root.render(<MiniCalendar value="2027-03-10" minDate="2027-03-10" onSelect={() => undefined} />),
    );
    act(() => stops()[0].focus());
    press("ArrowLeft");
    press("ArrowUp");
    expect((document.activeElement as HTMLElement).dataset.day).toBe("2027-03-10");
  });
});
