import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PanelMachine, type PanelWorld } from "./panelMachine";

const timers = {
  set: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clear: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

function setup(over: Partial<PanelWorld> = {}, failExpand = false) {
  const world: PanelWorld = {
    opensOnHover: true,
    docked: false,
    dragging: false,
    dropHover: false,
    taskBusy: false,
    taskMenuOpen: false,
    reminderCard: false,
    tipCard: false,
    pomodoroWaiting: false,
    ...over,
  };
  const log: string[] = [];
  const sent: Array<[boolean, boolean | undefined]> = [];
  const m = new PanelMachine(
    () => world,
    {
      setExpanded: (expanded, focus) => {
        sent.push([expanded, focus]);
        return failExpand && expanded ? Promise.reject("no") : Promise.resolve(null);
      },
      peekOut: () => log.push("peek-out"),
      schedulePeekIn: () => log.push("peek-in"),
      showError: (t) => log.push(`error:${t}`),
      dismissTip: () => undefined,
      dropReminderCard: () => {
        world.reminderCard = false;
      },
      closePicker: () => undefined,
      cancelClick: () => undefined,
      forgetPanelSize: () => undefined,
      hoverFace: () => undefined,
      hoverLongFace: () => log.push("face-08"),
      hoverBubble: () => log.push("bubble"),
      offerCompanion: () => log.push("companion"),
      endHover: () => undefined,
      removeHoverBubble: () => undefined,
      changed: () => undefined,
    },
    timers,
  );
  return { m, world, log, sent };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe("panel opening and closing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("opens on hover after 150 ms and closes 250 ms after pointer leaves ball and panel", async () => {
    const { m, sent } = setup();
    m.pointerEnterBall();
    m.hoverIn();
    await vi.advanceTimersByTimeAsync(149);
    expect(m.flags.expanded).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.flags).toMatchObject({ expanded: true, byHover: true });
    expect(sent).toEqual([[true, false]]);
    m.hoverOut(true);
    m.panelEnter();
    await vi.advanceTimersByTimeAsync(1000);
    expect(m.flags.expanded).toBe(true);
    m.panelLeave();
    await vi.advanceTimersByTimeAsync(249);
    expect(m.flags.expanded).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.flags.expanded).toBe(false);
    expect(sent.at(-1)).toEqual([false, undefined]);
  });

  it("the back end's word opens the panel also when the page saw the pointer neither go nor come back", async () => {
    const { m } = setup();
    m.pointerEnterBall();
    m.hoverIn();
    await vi.advanceTimersByTimeAsync(150);
    expect(m.flags.expanded).toBe(true);
    // The pointer left while the window let it through: only the back end said so.
    m.hoverOut(true);
    await vi.advanceTimersByTimeAsync(250);
    expect(m.flags.expanded).toBe(false);
    m.hoverIn();
    await vi.advanceTimersByTimeAsync(150);
    expect(m.flags).toMatchObject({ expanded: true, byHover: true, overBall: true });
  });

  it("a panel opened by a click stays open when the pointer leaves", async () => {
    const { m, sent } = setup();
    m.pointerEnterBall();
    m.click();
    await flush();
    expect(m.flags).toMatchObject({ expanded: true, byHover: false });
    expect(sent).toEqual([[true, true]]);
    m.hoverOut(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(m.flags.expanded).toBe(true);
    m.click();
    expect(m.flags.expanded).toBe(false);
  });

  it("with open-on-click, hovering a free ball shows the summary after 600 ms and never opens", async () => {
    const { m, log } = setup({ opensOnHover: false });
    m.pointerEnterBall();
    m.hoverIn();
    await vi.advanceTimersByTimeAsync(599);
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(2100);
    expect(log).toEqual(["bubble", "companion", "face-08"]);
    expect(m.flags.expanded).toBe(false);
  });

  it("a docked ball peeks out on hover and is scheduled back when the pointer leaves", () => {
    const { m, log } = setup({ opensOnHover: false, docked: true });
    m.hoverIn();
    m.hoverOut(true);
    expect(log).toEqual(["peek-out", "peek-in"]);
  });

  it("a ran-out pomodoro opens the panel of a free ball at once on hover", async () => {
    const { m, sent } = setup({ opensOnHover: false, pomodoroWaiting: true });
    m.hoverIn();
    await flush();
    expect(m.flags.expanded).toBe(true);
    expect(sent).toEqual([[true, false]]);
  });

  it("a press, a drag or an open menu keeps hover from opening the panel", async () => {
    const { m, world } = setup();
    m.pointerEnterBall();
    m.press();
    m.hoverIn();
    await vi.advanceTimersByTimeAsync(500);
    expect(m.flags.expanded).toBe(false);
    m.hoverOut(true);
    m.menuOpening();
    m.pointerEnterBall();
    await vi.advanceTimersByTimeAsync(500);
    expect(m.flags.expanded).toBe(false);
    m.hoverOut(true);
    world.dragging = true;
    m.pointerEnterBall();
    m.hoverIn();
    await vi.advanceTimersByTimeAsync(500);
    expect(m.flags.expanded).toBe(false);
  });

  it("a double click leaves the panel closed", async () => {
    const { m } = setup({ opensOnHover: false });
    m.click();
    await flush();
    m.doubleClick();
    expect(m.flags).toMatchObject({ expanded: false, suppressed: true });
  });

  it("a failed expand shows its text and leaves the panel closed", async () => {
    const { m, log } = setup({}, true);
    m.click();
    await flush();
    expect(m.flags).toMatchObject({ expanded: false, expanding: false });
    expect(log).toEqual(["error:浮球未能展开，请从托盘打开待办。"]);
  });

  it("a collapse during an expand in flight wins", async () => {
    const { m, sent } = setup();
    void m.expand(false);
    expect(m.flags.expanding).toBe(true);
    m.collapse();
    await flush();
    expect(m.flags).toMatchObject({ expanded: false, expanding: false });
    expect(sent).toEqual([
      [true, false],
      [false, undefined],
    ]);
  });

  it("never collapses while a task action is busy", async () => {
    const { m, world } = setup();
    m.click();
    await flush();
    world.taskBusy = true;
    m.collapse();
    expect(m.flags.expanded).toBe(true);
  });

  it("a reminder card left alone closes after 8 s; the pointer over the panel pauses the count", async () => {
    const { m, world } = setup();
    world.reminderCard = true;
    void m.expand(false);
    await flush();
    m.startReminderCountdown();
    await vi.advanceTimersByTimeAsync(4000);
    m.panelEnter();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(m.flags.expanded).toBe(true);
    m.panelLeave();
    await vi.advanceTimersByTimeAsync(3_750);
    expect(m.flags.expanded).toBe(true);
    await vi.advanceTimersByTimeAsync(250);
    expect(m.flags.expanded).toBe(false);
    expect(world.reminderCard).toBe(false);
  });

  it("a click on a shown reminder card expands with focus and gives way to the list", async () => {
    const { m, world, sent } = setup();
    world.reminderCard = true;
    void m.expand(false);
    await flush();
    m.click();
    await flush();
    expect(sent).toEqual([
      [true, false],
      [true, true],
    ]);
    expect(world.reminderCard).toBe(false);
    expect(m.flags.expanded).toBe(true);
  });

  it("switching open-on from hover to click closes a panel that hover opened", async () => {
    const { m } = setup();
    m.pointerEnterBall();
    m.hoverIn();
    await vi.advanceTimersByTimeAsync(150);
    m.opensOnHoverChanged(false);
    expect(m.flags.expanded).toBe(false);
  });
});
