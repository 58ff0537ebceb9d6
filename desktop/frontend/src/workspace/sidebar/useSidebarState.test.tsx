// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { LayoutBand } from "../../shared/displayProfiles";
import { overviewLayout, type OverviewLayout } from "../boards/overviewRules";
import { SIDEBAR_KEY, useSidebarCollapse } from "./useSidebarState";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  localStorage.clear();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  localStorage.clear();
});

type Collapse = ReturnType<typeof useSidebarCollapse>;

function Probe({
  band,
  board,
  seen,
}: {
  band: LayoutBand;
  board: OverviewLayout | null;
  seen: { now: Collapse | null };
}) {
  seen.now = useSidebarCollapse(band, board);
  return null;
}

// The sidebar through a sequence of board widths (null: not on the board), with the toggle pressed
// where a step says so.
function run(steps: (number | null | "toggle")[]) {
  const seen: { now: Collapse | null } = { now: null };
  const states: [boolean, boolean][] = [];
  for (const step of steps) {
    if (step === "toggle") act(() => seen.now!.toggle());
    else
      act(() =>
        root.render(<Probe band="full" board={step === null ? null : overviewLayout(step, 3)} seen={seen} />),
      );
    states.push([seen.now!.collapsed, seen.now!.expandable]);
  }
  return states;
}

describe("the sidebar beside the overview board", () => {
  // Three columns need 868 px (736 px once compact); the sidebar comes back at that plus 260.
  it.each<[string, (number | null | "toggle")[], [boolean, boolean][], string | null]>([
    [
      "stays open while the columns fit",
      [1200, 1300],
      [
        [false, true],
        [false, true],
      ],
      null,
    ],
    [
      "folds when the columns need more than the width",
      [1200, 700],
      [
        [false, true],
        [true, false],
      ],
      null,
    ],
    [
      "stays folded until there is room for the columns and 260 px",
      [700, 900, 1127, 1128],
      [
        [true, false],
        [true, false],
        [true, false],
        [false, true],
      ],
      null,
    ],
    [
      "cannot be opened by hand while folded for the board",
      [700, "toggle"],
      [
        [true, false],
        [true, false],
      ],
      null,
    ],
    [
      "opens again when the board goes away",
      [700, null],
      [
        [true, false],
        [false, true],
      ],
      null,
    ],
    [
      "keeps a choice made by hand on the board",
      [1200, "toggle", 1300],
      [
        [false, true],
        [true, true],
        [true, true],
      ],
      "collapsed",
    ],
  ])("%s", (_, steps, states, stored) => {
    expect(run(steps)).toEqual(states);
    expect(localStorage.getItem(SIDEBAR_KEY)).toBe(stored);
  });
});
