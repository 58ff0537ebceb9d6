// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { createFeedbackService } from "../services/feedbackService";
import { recordingInvoke } from "../services/testInvoke";
import { FeedbackImageLoader } from "./feedbackImages";
import { ScreenshotError } from "./feedbackIntake";
import { containsLink, conversation, draftRefusal, pngDataUrl, ticketOf } from "./feedbackRules";
import { FeedbackStore } from "./feedbackStore";

const shot = (id: string) => ({ id, dataBase64: "iVBORw0KGgoAAAA", width: 10, height: 10, byteLength: 11 });
const flush = async () => {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
};

// A desk over a recording client: tickets by id, sends answered by `sendAnswer` (which may hold
// the answer until the test lets it go).
function desk(options: { tickets?: unknown[]; sendAnswer?: (input: unknown) => unknown } = {}) {
  const tickets = new Map<string, unknown>((options.tickets ?? []).map((t) => [(t as { id: string }).id, t]));
  const recorded = recordingInvoke((command, args) => {
    switch (command) {
      case "larkwell_feedback_list":
        return [...tickets.keys()].map((id) => ({ id }));
      case "larkwell_feedback_get":
        return (
          tickets.get(args.ticketId as string) ?? {
            id: args.ticketId,
            ticketNo: "F-1",
            status: "open",
            unreadCount: 0,
            lastMessageAt: null,
            messages: [],
          }
        );
      case "larkwell_feedback_send":
        return options.sendAnswer
          ? options.sendAnswer(args.input)
          : { ok: true, ticketId: "t-new", ticketNo: "F-9" };
      default:
        return null;
    }
  });
  const sends = () =>
    recorded.calls
      .filter((c) => c.command === "larkwell_feedback_send")
      .map((c) => c.args.input as Record<string, unknown>);
  return { ...recorded, service: createFeedbackService(recorded.invoke, "acct-1"), sends };
}

let ids = 0;
function storeWith(d: ReturnType<typeof desk>, intake = async (file: File) => shot(file.name)) {
  const store = new FeedbackStore({ intake, newId: () => `req-${++ids}` });
  store.open(d.service);
  return store;
}

describe("what a draft may say", () => {
  it.each([
    ["https://example.com 打不开", true],
    ["看 www.example 这里", true],
    ["<b>粗体</b>", true],
    ["< / div >", true],
    ["<!-- 注释 -->", true],
    ["[链接](地址", true],
    ["2 < 3 并且 4 > 1", false],
    ["提醒没有响，版本 0.2.17", false],
    ["C:/路径 与 a:b", false],
  ])("%s is a link: %s", (text, link) => {
    expect(containsLink(text)).toBe(link);
  });

  it.each([
    { draft: "字".repeat(500), diagnostics: false, shots: 0, refusal: null },
    { draft: "字".repeat(501), diagnostics: true, shots: 0, refusal: "反馈最多 500 字，请精简后发送。" },
    { draft: "  ", diagnostics: false, shots: 0, refusal: "请填写反馈或勾选附带诊断。" },
    { draft: "", diagnostics: true, shots: 0, refusal: null },
    { draft: "", diagnostics: false, shots: 1, refusal: null },
  ])(
    "$draft.length characters, diagnostics $diagnostics, $shots shots: $refusal",
    ({ draft, diagnostics, shots, refusal }) => {
      expect(draftRefusal(draft, diagnostics, shots)).toBe(refusal);
    },
  );

  it("takes only PNG Base64 for display", () => {
    expect(pngDataUrl("iVBORw0KGgoAAA==")).toBe("data:image/png;base64,iVBORw0KGgoAAA==");
    expect(pngDataUrl("/9j/4AAQ")).toBeNull();
    expect(pngDataUrl("iVBORw0KGgo<script>")).toBeNull();
    expect(pngDataUrl("iVBORw0KGgo" + "A".repeat(2_796_204))).toBeNull();
  });
});

describe("sending", () => {
  it("shows a diagnostics-only send at once and refreshes the ticket after it", async () => {
    const d = desk();
    const store = storeWith(d);
    await flush();
    await store.send();
    await flush();
    const s = store.getSnapshot();
    expect(s.receipt).toBe("已发送");
    expect(d.sends()[0]).toMatchObject({
      message: "",
      includeDiagnostics: true,
      ticketId: null,
      attachments: [],
    });
    expect(d.calls.some((c) => c.command === "larkwell_diagnostics_record_client")).toBe(true);
    // The fresh ticket from the desk replaced the local one.
    expect(s.tickets.map((t) => t.id)).toEqual(["t-new"]);
  });

  it("keeps the request id for a retry and renews it once the draft is edited", async () => {
    let fail = true;
    const d = desk({
      sendAnswer: () => (fail ? { ok: false } : { ok: true, ticketId: "t-new", ticketNo: "F-9" }),
    });
    const store = storeWith(d);
    await flush();
    store.setDraft("提醒没有响");
    await store.send();
    expect(store.getSnapshot()).toMatchObject({
      sendError: "暂时无法发送，请稍后重试。",
      draft: "提醒没有响",
    });
    await store.send();
    store.setDraft("提醒没有响。");
    expect(store.getSnapshot().sendError).toBeNull();
    fail = false;
    await store.send();
    await flush();
    const [first, retry, edited] = d.sends();
    expect(retry.requestId).toBe(first.requestId);
    expect(edited.requestId).not.toBe(first.requestId);
    expect(edited.message).toBe("提醒没有响。");
    expect(store.getSnapshot().draft).toBe("");
  });

  it("shows a known refusal as it came and any other as the fallback", async () => {
    for (const [thrown, shown] of [
      ["操作过于频繁，请稍后重试", "操作过于频繁，请稍后重试"],
      ["截图格式无效", "暂时无法发送，请稍后重试。"],
    ]) {
      const d = desk({
        sendAnswer: () => {
          throw thrown;
        },
      });
      const store = storeWith(d);
      await flush();
      store.setDraft("你好");
      await store.send();
      expect(store.getSnapshot().sendError).toBe(shown);
    }
  });

  it("keeps a send running across closing and shows its end on the next opening", async () => {
    let release: (value: unknown) => void = () => undefined;
    const d = desk({ sendAnswer: () => new Promise((resolve) => (release = resolve)) });
    const store = storeWith(d);
    await flush();
    store.setDraft("关掉再开");
    const sending = store.send();
    store.close();
    store.open(d.service);
    expect(store.getSnapshot().sending).toBe(true);
    await store.send();
    expect(d.sends()).toHaveLength(1);
    release({ ok: true, ticketId: "t-new", ticketNo: "F-9" });
    await sending;
    await flush();
    expect(store.getSnapshot()).toMatchObject({ sending: false, receipt: "已发送", draft: "" });
  });

  it("answers the last ticket of the list", async () => {
    const older = {
      id: "t-1",
      ticketNo: "F-1",
      status: "open",
      unreadCount: 0,
      lastMessageAt: "2026-12-01T08:00:00Z",
      messages: [],
    };
    const newer = { ...older, id: "t-2", lastMessageAt: "2026-12-02T08:00:00Z" };
    const d = desk({ tickets: [newer, older] });
    const store = storeWith(d);
    await flush();
    store.setDraft("接着说");
    await store.send();
    expect(d.sends()[0].ticketId).toBe("t-2");
  });
});

describe("screenshots", () => {
  it("refuses a batch that would pass three and adds none of it", async () => {
    const d = desk();
    const store = storeWith(d);
    await flush();
    await store.addImages([new File(["a"], "a"), new File(["b"], "b")]);
    await store.addImages([new File(["c"], "c"), new File(["d"], "d")]);
    expect(store.getSnapshot().images.map((i) => i.id)).toEqual(["a", "b"]);
    expect(store.getSnapshot().imageError).toBe("最多添加 3 张截图");
  });

  it("keeps the earlier screenshots when one of a batch fails", async () => {
    const d = desk();
    const store = storeWith(d, async (file) => {
      if (file.name === "bad") throw new ScreenshotError("请添加 PNG、JPEG 或 WebP 图片");
      return shot(file.name);
    });
    await flush();
    await store.addImages([new File(["a"], "a")]);
    await store.addImages([new File(["b"], "b"), new File(["x"], "bad")]);
    expect(store.getSnapshot()).toMatchObject({ imageError: "请添加 PNG、JPEG 或 WebP 图片" });
    expect(store.getSnapshot().images.map((i) => i.id)).toEqual(["a"]);
  });
});

describe("reading", () => {
  const unread = {
    id: "t-1",
    ticketNo: "F-1",
    status: "open",
    unreadCount: 1,
    lastMessageAt: "2026-12-01T09:00:00Z",
    messages: [
      { id: "m-1", senderType: "user", body: "问", createdAt: "2026-12-01T08:00:00Z", attachments: [] },
      {
        id: "m-2",
        senderType: "admin",
        body: "答",
        createdAt: "2026-12-01T09:00:00Z",
        attachments: [{ id: "a-1" }],
      },
    ],
  };

  it("marks only the ticket's last unread message, once", async () => {
    const d = desk({ tickets: [unread] });
    const store = storeWith(d);
    await flush();
    let reads = 0;
    await store.markDisplayed("t-1", "m-1", () => (reads += 1));
    await Promise.all([
      store.markDisplayed("t-1", "m-2", () => (reads += 1)),
      store.markDisplayed("t-1", "m-2", () => (reads += 1)),
    ]);
    await store.markDisplayed("t-1", "m-2", () => (reads += 1));
    expect(
      d.calls.filter((c) => c.command === "larkwell_feedback_read").map((c) => c.args.messageId),
    ).toEqual(["m-2"]);
    expect(reads).toBe(1);
    expect(conversation([ticketOf(unread)!]).map((e) => [e.message.id, e.unreadLast])).toEqual([
      ["m-1", false],
      ["m-2", true],
    ]);
  });

  it("fetches history screenshots two at a time and keeps the six newest", async () => {
    const waiting: ((value: unknown) => void)[] = [];
    let fetched = 0;
    const loader = new FeedbackImageLoader({
      getAttachment: () => {
        fetched += 1;
        return new Promise((resolve) => waiting.push(resolve)) as never;
      },
    });
    const loads = Array.from({ length: 8 }, (_, i) => loader.load("t", `i${i}`));
    await flush();
    expect(fetched).toBe(2);
    for (let round = 0; round < 8; round += 1) {
      waiting.shift()!({ mimeType: "image/png", dataBase64: "iVBORw0KGgoAAAA" });
      await flush();
    }
    await Promise.all(loads);
    expect(fetched).toBe(8);
    await loader.load("t", "i7");
    await loader.load("t", "i2");
    expect(fetched).toBe(8);
    void loader.load("t", "i0");
    await flush();
    expect(fetched).toBe(9);
  });
});
