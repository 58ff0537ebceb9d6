// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { testRoot } from "../../shared/testRoot";
import { WorkspaceFrame } from "./Sidebar";

const view = testRoot();

// The collapsed frame (every button there has its tooltip) with one button per name.
function frame(names: readonly string[]) {
  return (
    <WorkspaceFrame
      sidebar={names.map((name) => (
        <button key={name} type="button" data-tooltip={name}>
          {name}
        </button>
      ))}
      footer={null}
      main={<p>list</p>}
      sidebarCollapsed
      sidebarVisible
    />
  );
}

function pointTo(name: string) {
  const button = view.host.querySelector(`button[data-tooltip="${name}"]`)!;
  act(() => {
    button.dispatchEvent(new MouseEvent("pointerover", { bubbles: true }));
  });
}

const shownTip = () => document.querySelector(".sidebar-tooltip")?.textContent ?? null;

describe("the frame's tooltip", () => {
  it.each<[string, string[], string | null]>([
    ["goes when a re-render takes its button away", ["全部"], null],
    ["stays while its button stays", ["全部", "工作"], "工作"],
  ])("%s", async (_, after, expected) => {
    act(() => view.root.render(frame(["全部", "工作"])));
    pointTo("工作");
    expect(shownTip()).toBe("工作");

    act(() => view.root.render(frame(after)));
    // The frame hears of the change after React's commit, as a browser tells it.
    await act(async () => {
      await Promise.resolve();
    });
    expect(shownTip()).toBe(expected);
  });
});
