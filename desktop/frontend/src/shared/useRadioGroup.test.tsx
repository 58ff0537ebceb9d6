// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { useRadioGroup } from "./useRadioGroup";
import { testRoot } from "./testRoot";

const view = testRoot();

function Radios({ busy, onChoose }: { busy: boolean; onChoose: (value: string) => void }) {
  const [chosen, setChosen] = useState("tray");
  const values = ["tray", "exit"] as const;
  const { groupRef, radioProps } = useRadioGroup(
    values,
    chosen,
    (value) => {
      setChosen(value);
      onChoose(value);
    },
    busy,
  );
  return (
    <div ref={groupRef} role="radiogroup">
      {values.map((value, index) => (
        <button
          key={value}
          type="button"
          role="radio"
          id={value}
          aria-checked={chosen === value}
          disabled={busy}
          {...radioProps(index)}
        >
          {value}
        </button>
      ))}
    </div>
  );
}

describe("useRadioGroup", () => {
  it("is one Tab stop, the arrows choose, and the chosen radio takes the focus back after a save", () => {
    const chosen: string[] = [];
    act(() => view.root.render(<Radios busy={false} onChoose={(value) => chosen.push(value)} />));
    const radio = (id: string) => document.getElementById(id)!;
    expect([radio("tray").tabIndex, radio("exit").tabIndex]).toEqual([0, -1]);
    radio("tray").focus();
    act(
      () =>
        void radio("tray").dispatchEvent(
          new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true }),
        ),
    );
    expect(chosen).toEqual(["exit"]);
    expect([radio("tray").tabIndex, radio("exit").tabIndex]).toEqual([-1, 0]);
    act(() => view.root.render(<Radios busy onChoose={() => undefined} />));
    act(() => radio("exit").blur());
    act(() => view.root.render(<Radios busy={false} onChoose={() => undefined} />));
    expect(document.activeElement).toBe(radio("exit"));
  });
});
