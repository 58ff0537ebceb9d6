import { describe, expect, it } from "vitest";
import { EVENTS } from "../services/events";
import { answerFirstViewAsks, firstViewShown } from "./firstViewNotice";

describe("the main window's word on its first view", () => {
  it("says it is coming as it starts to listen and when asked, and that it is drawn once it is", async () => {
    const said: unknown[] = [];
    let ask: (payload: unknown) => void = () => undefined;
    answerFirstViewAsks(
      async (event, handler) => {
        expect(event).toBe(EVENTS.mainFirstViewAsked);
        ask = handler;
        return () => undefined;
      },
      async (target, event, payload) => {
        said.push([target, event, payload]);
      },
    );
    await Promise.resolve();
    ask(null);
    expect(said).toEqual([
      ["floating", EVENTS.mainFirstView, false],
      ["floating", EVENTS.mainFirstView, false],
    ]);
    firstViewShown();
    firstViewShown();
    ask(null);
    expect(said.slice(2)).toEqual([
      ["floating", EVENTS.mainFirstView, true],
      ["floating", EVENTS.mainFirstView, true],
    ]);
  });
});
