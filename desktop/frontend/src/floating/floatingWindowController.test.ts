// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../services/commandClient";
import { recordingInvoke } from "../services/testInvoke";
import type { FloatingHost } from "./floatingHost";
import { FloatingWindowController, PEEK_IN_MS, type FloatingRenderFacts } from "./floatingWindowController";

// The controller on a host whose commands answer from `answer`, drawn once as a free ball.
function start(answer: (command: string, args: CommandArgs) => unknown = () => null) {
  const recorded = recordingInvoke(answer);
  const host: FloatingHost = {
    invoke: recorded.invoke,
    listen: async () => () => undefined,
    emit: async () => null,
  };
  const controller = new FloatingWindowController({ host, themeWriter: { apply: () => undefined } });
  const placement = { peekOut: vi.fn(), peekIn: vi.fn(), reset: vi.fn() };
  const facts = (change: Partial<FloatingRenderFacts> = {}): FloatingRenderFacts => ({
    docked: false,
    dockedHidden: false,
    moved: false,
    pomodoroDue: false,
    placement,
    pomodoro: { closePicker: vi.fn(), hoverLine: () => null, stop: vi.fn(), primary: vi.fn() },
    forgetPanelSize: vi.fn(),
    ...change,
  });
  controller.render(facts());
  return { controller, placement, facts, calls: recorded.calls };
}

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("a click on the ball", () => {
  it.each([
    { name: "goes to the click detector", before: () => undefined, passed: 1 },
    {
      name: "is the drag's own when it ends a drag, and the next one counts",
      before: (c: FloatingWindowController) => {
        c.placementEvents.dragStart();
        c.placementEvents.released(false, false);
      },
      passed: 0,
      next: 1,
    },
    {
      name: "is the cancelled drag's own",
      before: (c: FloatingWindowController) => c.placementEvents.cancelled(),
      passed: 0,
      next: 1,
    },
    {
      name: "counts for nothing while the window is busy",
      before: (c: FloatingWindowController) => {
        const idle = c.tasks.getSnapshot();
        vi.spyOn(c.tasks, "getSnapshot").mockReturnValue({ ...idle, busy: true });
      },
      passed: 0,
      next: 0,
    },
  ])("$name", ({ before, passed, next }) => {
    const { controller } = start();
    const click = vi.spyOn(controller.clicks, "click");
    before(controller);
    controller.ballClicked(10, 10, 1000, true);
    expect(click).toHaveBeenCalledTimes(passed);
    if (next !== undefined) {
      controller.ballClicked(10, 10, 2000, true);
      expect(click).toHaveBeenCalledTimes(passed + next);
    }
  });
});

describe("a request of the ball that fails", () => {
  it.each([
    {
      name: "the ball's menu",
      command: "larkwell_float_menu",
      act: (c: FloatingWindowController) => c.openBallMenu(true),
      args: { pomodoroActive: true },
      error: "菜单没打开。回主窗口再试。",
    },
    {
      name: "a task's menu, which takes the keyboard",
      command: "larkwell_float_set_expanded",
      act: (c: FloatingWindowController) => c.taskMenuOpened(true),
      args: { expanded: true, focus: true },
      error: "未能启用任务操作，请重试。",
    },
  ])("$name shows its error", async ({ command, act, args, error }) => {
    const { controller, calls } = start((asked) => {
      if (asked === command) throw new Error("refused");
      return null;
    });
    act(controller);
    await settle();
    expect(calls.filter((c) => c.command === command).map((c) => c.args)).toEqual([args]);
    expect(controller.tasks.getSnapshot().error).toBe(error);
  });

  it("a double click that cannot open the main window shows its error", async () => {
    const { controller, calls } = start((asked) => {
      if (asked === "larkwell_float_toggle_main") throw new Error("refused");
      return null;
    });
    controller.clicks.press(10, 10, 1000);
    controller.ballClicked(10, 10, 1000, true);
    controller.clicks.press(10, 10, 1100);
    controller.ballClicked(10, 10, 1100, true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls.filter((c) => c.command === "larkwell_float_toggle_main")).toHaveLength(1);
    expect(controller.tasks.getSnapshot().error).toBe("面板未能开合，请从托盘重试。");
  });

  it("a closed menu's refusal puts the menu's state back", async () => {
    const { controller } = start((asked) => {
      if (asked === "larkwell_float_menu") throw new Error("refused");
      return null;
    });
    controller.openBallMenu(false);
    expect(controller.machine.flags.menuOpen).toBe(true);
    await settle();
    expect(controller.machine.flags.menuOpen).toBe(false);
  });

  it("a busy window opens no menu", async () => {
    const { controller, calls } = start();
    const idle = controller.tasks.getSnapshot();
    vi.spyOn(controller.tasks, "getSnapshot").mockReturnValue({ ...idle, busy: true });
    controller.openBallMenu(false);
    await settle();
    expect(calls.filter((c) => c.command === "larkwell_float_menu")).toEqual([]);
  });
});

describe("a docked ball peeking back in", () => {
  it.each([
    { name: "slides in once nothing holds it out", hold: () => undefined, force: false, peeks: 1 },
    {
      name: "stays out while the pointer is over it",
      hold: (c: FloatingWindowController) => c.machine.hoverIn(),
      force: false,
      peeks: 0,
    },
    {
      name: "slides in when asked to, the pointer over it or not",
      hold: (c: FloatingWindowController) => c.machine.hoverIn(),
      force: true,
      peeks: 1,
    },
    {
      name: "stays out while it is dragged",
      hold: (c: FloatingWindowController) => {
        c.placementEvents.dragStart();
        // The figure remarks on a drag; the drag alone holds the ball out.
        c.mascot.unsay();
      },
      force: false,
      peeks: 0,
    },
    {
      name: "stays out while the figure speaks",
      hold: (c: FloatingWindowController) => c.mascot.say("先喝口水"),
      force: false,
      peeks: 0,
    },
  ])("$name", ({ hold, force, peeks }) => {
    const { controller, placement, facts } = start();
    controller.render(facts({ docked: true, dockedHidden: false }));
    hold(controller);
    placement.peekIn.mockClear();
    controller.schedulePeekIn(force);
    vi.advanceTimersByTime(PEEK_IN_MS - 1);
    expect(placement.peekIn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(placement.peekIn).toHaveBeenCalledTimes(peeks);
  });

  it("waits from the latest ask", () => {
    const { controller, placement } = start();
    controller.schedulePeekIn();
    vi.advanceTimersByTime(PEEK_IN_MS - 100);
    controller.schedulePeekIn();
    vi.advanceTimersByTime(PEEK_IN_MS - 1);
    expect(placement.peekIn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(placement.peekIn).toHaveBeenCalledTimes(1);
  });
});

describe("a drag of the ball", () => {
  it("tells the figure where each drag ended, numbering the drags", () => {
    const { controller } = start();
    const drag = vi.spyOn(controller.mascot, "drag");
    const instruction = vi.spyOn(controller.mascot, "instruction");
    controller.placementEvents.dragStart();
    controller.placementEvents.released(true, false);
    controller.placementEvents.dragStart();
    controller.placementEvents.released(false, true);
    expect(drag.mock.calls).toEqual([
      ["start", 0],
      ["docked", 0],
      ["start", 1],
      ["free", 1],
    ]);
    expect(instruction.mock.calls).toEqual([["专注时暂不贴边"]]);
  });
});

// A controller on a host that can renew the window's picture, and that renewal's record.
function renewingController() {
  const renewPaint = vi.fn(async () => undefined);
  const host: FloatingHost = {
    invoke: recordingInvoke(() => null).invoke,
    listen: async () => () => undefined,
    emit: async () => null,
    renewPaint,
  };
  return {
    controller: new FloatingWindowController({ host, themeWriter: { apply: () => undefined } }),
    renewPaint,
  };
}

describe("the window's picture after the figure changed", () => {
  // Where the screen keeps old paint (or nothing was said yet) the window's picture is drawn
  // afresh, once for each change the figure drew; where the renderer clears it, never.
  it("is asked for only where the screen keeps what the page painted before", () => {
    for (const [said, asks] of [
      [undefined, 1],
      [{ composited: true, clearsOldPaint: false }, 1],
      [{ composited: false, clearsOldPaint: false }, 1],
      [{ composited: true, clearsOldPaint: true }, 0],
      [{ composited: false, clearsOldPaint: true }, 0],
    ] as const) {
      const { controller, renewPaint } = renewingController();
      if (said) controller.setShowing(said);
      controller.figureRedrawn();
      expect(renewPaint, JSON.stringify(said)).toHaveBeenCalledTimes(asks);
    }
  });
});

describe("the window's picture after the ball shows something else", () => {
  // The looks the ball's view names one after another, and the renewals asked for since the last:
  // none for the first look or the same look again, one for each change, none where the renderer
  // clears old paint.
  it.each([
    [
      "the figure, then the pomodoro's dial and back",
      true,
      [
        ["figure", 0],
        ["dial", 1],
        ["dial", 0],
        ["figure", 1],
      ],
    ],
    [
      "the figure, then the classic skin in another palette",
      true,
      [
        ["figure|a", 0],
        ["classic|a", 1],
        ["classic|b", 1],
      ],
    ],
    [
      "any change where the renderer clears old paint",
      false,
      [
        ["figure", 0],
        ["dial", 0],
        ["classic", 0],
      ],
    ],
  ] as const)("%s", (_, keepsPaint, looks) => {
    const { controller, renewPaint } = renewingController();
    controller.setShowing({ composited: true, clearsOldPaint: !keepsPaint });
    for (const [look, asks] of looks) {
      renewPaint.mockClear();
      controller.ballLook(look);
      expect(renewPaint, look).toHaveBeenCalledTimes(asks);
    }
  });
});

describe("the sleep letters as the screen shows them", () => {
  // What the back end says the screen shows of the ball page, one after another: the letters
  // float only where a compositor shows the page's soft pixels and the engine clears what it
  // painted before; a word that is not one of those keeps them still.
  it("follow what the back end says of the screen", () => {
    const { controller } = start();
    expect(controller.getSnapshot().letters).toBe("still");
    for (const [said, letters] of [
      [{ composited: true, clearsOldPaint: true }, "float"],
      [{ composited: true, clearsOldPaint: false }, "still"],
      [{ composited: false, clearsOldPaint: true }, "solid"],
      [{ composited: false, clearsOldPaint: false }, "solid"],
      [{ composited: true, clearsOldPaint: true }, "float"],
      [null, "still"],
      [{ composited: "yes", clearsOldPaint: true }, "still"],
    ] as const) {
      controller.setShowing(said);
      expect(controller.getSnapshot().letters, JSON.stringify(said)).toBe(letters);
    }
  });
});
