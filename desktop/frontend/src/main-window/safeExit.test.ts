// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UnsavedWorkProbe } from "../services/unsavedWork";
import {
  createSafeExitResponder,
  installInputFreeze,
  SAFE_EXIT_TEXTS,
  type SafeExitAnswer,
} from "./safeExit";

// The shell's side of the exchange: the event, the pending read, the replies and what it shows.
function shellSide(options: { pending?: unknown; failReply?: SafeExitAnswer } = {}) {
  let deliver: (payload: unknown) => void = () => undefined;
  const replies: [string, SafeExitAnswer][] = [];
  const notices: string[] = [];
  const frozen: boolean[] = [];
  let probe: UnsavedWorkProbe = { busy: false, draftOpen: false };
  const responder = createSafeExitResponder({
    listen: async (callback) => {
      deliver = callback;
      return () => (deliver = () => undefined);
    },
    pending: async () => options.pending ?? null,
    reply: async (requestId, status) => {
      replies.push([requestId, status]);
      if (status === options.failReply) throw new Error("refused");
      return null;
    },
    activity: () => probe,
    freeze: (on) => frozen.push(on),
    notice: (text) => notices.push(text),
  });
  return {
    responder,
    replies,
    notices,
    frozen,
    send: (payload: unknown) => deliver(payload),
    setProbe: (next: UnsavedWorkProbe) => {
      probe = next;
      responder.activityChanged();
    },
  };
}

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

describe("the safe-exit responder", () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ["an empty id", { requestId: "", deadlineMs: 1_010_000 }],
    ["a deadline that is no number", { requestId: "r1", deadlineMs: "soon" }],
    ["a deadline already passed", { requestId: "r1", deadlineMs: 999_000 }],
  ])("ignores a request with %s", async (_, payload) => {
    const side = shellSide();
    await side.responder.start();
    side.send(payload);
    await settle();
    expect(side.replies).toEqual([]);
  });

  it("answers a request that came both by the event and the pending read once", async () => {
    const request = { requestId: "r1", deadlineMs: 1_025_000 };
    const side = shellSide({ pending: request });
    await side.responder.start();
    side.send(request);
    await settle();
    expect(side.replies).toEqual([["r1", "ready"]]);
    expect(side.frozen).toEqual([true]);
  });

  it("answers busy once while a save runs, then ready when it ends", async () => {
    const side = shellSide();
    await side.responder.start();
    side.setProbe({ busy: true, draftOpen: false });
    side.send({ requestId: "r1", deadlineMs: 1_025_000 });
    await settle();
    side.setProbe({ busy: true, draftOpen: false });
    await settle();
    expect(side.replies).toEqual([["r1", "busy"]]);
    side.setProbe({ busy: false, draftOpen: false });
    await settle();
    expect(side.replies).toEqual([
      ["r1", "busy"],
      ["r1", "ready"],
    ]);
  });

  it("blocks while an editor is open, says why, and never answers that id again", async () => {
    const side = shellSide();
    await side.responder.start();
    side.setProbe({ busy: false, draftOpen: true });
    side.send({ requestId: "r1", deadlineMs: 1_025_000 });
    await settle();
    side.send({ requestId: "r1", deadlineMs: 1_025_000 });
    await settle();
    expect(side.replies).toEqual([["r1", "blocked"]]);
    expect(side.notices).toEqual([SAFE_EXIT_TEXTS.blocked]);
  });

  it("ends a request that stays busy at its deadline, with no further answer", async () => {
    const side = shellSide();
    await side.responder.start();
    side.setProbe({ busy: true, draftOpen: false });
    side.send({ requestId: "r1", deadlineMs: 1_010_000 });
    await settle();
    vi.advanceTimersByTime(10_000);
    side.setProbe({ busy: false, draftOpen: false });
    await settle();
    expect(side.replies).toEqual([["r1", "busy"]]);
    expect(side.notices).toEqual([SAFE_EXIT_TEXTS.timedOut]);
  });

  it("unfreezes the window and says so when the ready answer fails", async () => {
    const side = shellSide({ failReply: "ready" });
    await side.responder.start();
    side.send({ requestId: "r1", deadlineMs: 1_025_000 });
    await settle();
    expect(side.frozen).toEqual([true, false]);
    expect(side.notices).toEqual([SAFE_EXIT_TEXTS.replyFailed]);
  });
});

describe("the input freeze", () => {
  it("swallows clicks, keys, pastes and the wheel while frozen only", () => {
    let frozen = true;
    const remove = installInputFreeze(window, () => frozen);
    const button = document.createElement("button");
    document.body.append(button);
    const seen: string[] = [];
    for (const name of ["click", "keydown", "paste", "wheel"])
      button.addEventListener(name, () => seen.push(name));
    const fire = () => {
      button.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
      button.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, key: "a" }));
      button.dispatchEvent(new Event("paste", { bubbles: true, cancelable: true }));
      button.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true }));
    };
    fire();
    expect(seen).toEqual([]);
    frozen = false;
    fire();
    expect(seen).toEqual(["click", "keydown", "paste", "wheel"]);
    remove();
    button.remove();
  });
});
