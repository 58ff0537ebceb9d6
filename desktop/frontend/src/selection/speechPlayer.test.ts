import { describe, expect, it } from "vitest";
import type { SelectionSnapshot, SpeechPhase } from "../services/selectionService";
import { SpeechPlayer, type PlayerAudio, type PlayerDeps } from "./speechPlayer";

type Speech = NonNullable<SelectionSnapshot["speech"]>;

class FakeAudio implements PlayerAudio {
  src = "";
  playing = false;
  refuse = false;
  private listeners = new Map<string, Set<() => void>>();
  async play() {
    if (this.refuse) throw new DOMException("no activation", "NotAllowedError");
    this.playing = true;
  }
  pause() {
    this.playing = false;
  }
  removeAttribute() {
    this.src = "";
  }
  load() {}
  addEventListener(type: string, listener: () => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: () => void) {
    this.listeners.get(type)?.delete(listener);
  }
  fire(type: "ended" | "error") {
    this.playing = false;
    for (const l of [...(this.listeners.get(type) ?? [])]) l();
  }
}

// A player whose speech requests wait until the test answers them.
function rig() {
  const requests: {
    id: number;
    text: string;
    requestId: string;
    answer: (b64: string) => void;
    fail: () => void;
  }[] = [];
  const reports: [number, SpeechPhase][] = [];
  const audio = new FakeAudio();
  const urls = new Set<string>();
  let n = 0;
  const deps: PlayerDeps = {
    speech: (id, text, requestId) =>
      new Promise((resolve, reject) =>
        requests.push({
          id,
          text,
          requestId,
          answer: (audioBase64) => resolve({ audioBase64 }),
          fail: () => reject(new Error("朗读未完成")),
        }),
      ),
    status: async (id, phase) => {
      reports.push([id, phase]);
    },
    createAudio: () => audio,
    createUrl: () => {
      const url = `blob:${++n}`;
      urls.add(url);
      return url;
    },
    revokeUrl: (url) => urls.delete(url),
    uuid: () => `uuid-${requests.length}`,
  };
  return { player: new SpeechPlayer(deps), requests, reports, audio, urls };
}

const speech = (over: Partial<Speech> = {}): Speech => ({
  id: 7,
  epoch: 1,
  captureId: 2,
  translated: false,
  text: "你好。",
  paused: false,
  phase: "loading",
  ...over,
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const MP3 = btoa("ID3");

describe("SpeechPlayer", () => {
  it("plays the pieces in order, one request ahead, releasing each, then reports ended", async () => {
    const { player, requests, reports, audio, urls } = rig();
    const text = `${"字".repeat(350)}。${"文".repeat(100)}`;
    player.follow(speech({ text }));
    await settle();
    expect(requests.map((r) => r.text.length)).toEqual([351]);
    expect(requests[0]).toMatchObject({ id: 7, requestId: "uuid-0" });
    requests[0].answer(MP3);
    await settle();
    expect(requests).toHaveLength(2);
    expect(audio.playing).toBe(true);
    expect(reports).toEqual([[7, "playing"]]);
    requests[1].answer(MP3);
    audio.fire("ended");
    await settle();
    expect(urls.size).toBe(1);
    audio.fire("ended");
    await settle();
    expect(urls.size).toBe(0);
    expect(audio.src).toBe("");
    expect(reports).toEqual([
      [7, "playing"],
      [7, "playing"],
      [7, "ended"],
    ]);
  });

  it("asks for nothing and ends at once for a blank text", async () => {
    const { player, requests, reports } = rig();
    player.follow(speech({ text: "  \n " }));
    await settle();
    expect(requests).toEqual([]);
    expect(reports).toEqual([[7, "ended"]]);
  });

  it("pauses at once and plays the same piece on", async () => {
    const { player, requests, reports, audio } = rig();
    player.follow(speech());
    await settle();
    requests[0].answer(MP3);
    await settle();
    const src = audio.src;
    player.follow(speech({ paused: true }));
    expect(audio.playing).toBe(false);
    player.follow(speech({ paused: false }));
    await settle();
    expect(audio.playing).toBe(true);
    expect(audio.src).toBe(src);
    expect(reports).toEqual([
      [7, "playing"],
      [7, "playing"],
    ]);
  });

  it("reports paused when the web view refuses to play, and plays once resumed", async () => {
    const { player, requests, reports, audio } = rig();
    audio.refuse = true;
    player.follow(speech());
    await settle();
    requests[0].answer(MP3);
    await settle();
    expect(reports).toEqual([[7, "paused"]]);
    player.follow(speech({ paused: true, phase: "paused" }));
    audio.refuse = false;
    player.follow(speech({ paused: false, phase: "paused" }));
    await settle();
    expect(audio.playing).toBe(true);
    expect(reports).toEqual([
      [7, "paused"],
      [7, "playing"],
    ]);
  });

  it("reports an error for a failed request or a failed audio, and releases the audio", async () => {
    const failed = rig();
    failed.player.follow(speech());
    await settle();
    failed.requests[0].fail();
    await settle();
    expect(failed.reports).toEqual([[7, "error"]]);

    const broken = rig();
    broken.player.follow(speech());
    await settle();
    broken.requests[0].answer(MP3);
    await settle();
    broken.audio.fire("error");
    await settle();
    expect(broken.reports).toEqual([
      [7, "playing"],
      [7, "error"],
    ]);
    expect(broken.urls.size).toBe(0);
  });

  it("drops what an old read-aloud still brings once a new one starts or none is left", async () => {
    const { player, requests, reports, audio } = rig();
    player.follow(speech({ id: 7 }));
    await settle();
    player.follow(speech({ id: 8, text: "再见。" }));
    await settle();
    requests[0].answer(MP3);
    await settle();
    expect(audio.src).toBe("");
    expect(reports).toEqual([]);
    requests[1].answer(MP3);
    await settle();
    expect(reports).toEqual([[8, "playing"]]);
    player.follow(null);
    expect(audio.playing).toBe(false);
    expect(audio.src).toBe("");
    audio.fire("ended");
    await settle();
    expect(reports).toEqual([[8, "playing"]]);
  });
});
