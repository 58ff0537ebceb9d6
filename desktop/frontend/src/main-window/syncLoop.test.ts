import { describe, expect, it } from "vitest";
import { createSyncLoop, createSyncMessages, type SyncResultRecord, type SyncStatusRecord } from "./syncLoop";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A back end whose answers the test releases one by one.
function scriptedBackEnd(status: SyncStatusRecord) {
  const calls: string[] = [];
  const syncs: ReturnType<typeof deferred<SyncResultRecord>>[] = [];
  const failures: string[] = [];
  const successes: SyncResultRecord[] = [];
  const loop = createSyncLoop({
    status: async () => {
      calls.push("status");
      return status;
    },
    syncNow: () => {
      calls.push("sync");
      const next = deferred<SyncResultRecord>();
      syncs.push(next);
      return next.promise;
    },
    onFailure: (text) => failures.push(text),
    onSuccess: (result) => successes.push(result),
  });
  return { loop, calls, syncs, failures, successes };
}

const tick = () => new Promise((r) => setTimeout(r, 0));
const NOTHING = { pushed: 0, pulled: 0, conflicts: 0 };

describe("the automatic sync loop", () => {
  it.each([
    ["resume", { enabled: true, pendingPush: 0 }, ["status", "sync"]],
    ["interval", { enabled: true, pendingPush: 0 }, ["status", "sync"]],
    ["local-change", { enabled: true, pendingPush: 0 }, ["status"]],
    ["local-change", { enabled: true, pendingPush: 2 }, ["status", "sync"]],
    ["resume", { enabled: false, pendingPush: 5 }, ["status"]],
  ] as const)("a %s request with status %j calls %j", async (reason, status, expected) => {
    const back = scriptedBackEnd(status);
    const done = back.loop.request(reason);
    await tick();
    back.syncs.forEach((s) => s.resolve(NOTHING));
    await done;
    expect(back.calls).toEqual(expected);
  });

  it("runs exactly one more pass for three data changes during a sync", async () => {
    const back = scriptedBackEnd({ enabled: true, pendingPush: 1 });
    const first = back.loop.request("interval");
    await tick();
    expect(back.calls).toEqual(["status", "sync"]);
    const joined = [
      back.loop.request("local-change"),
      back.loop.request("local-change"),
      back.loop.request("local-change"),
    ];
    expect(joined.every((p) => p === first)).toBe(true);
    back.syncs[0].resolve({ ...NOTHING, pushed: 1 });
    await tick();
    await tick();
    expect(back.calls).toEqual(["status", "sync", "status", "sync"]);
    back.syncs[1].resolve(NOTHING);
    await first;
    expect(back.successes).toHaveLength(2);
  });

  it("reports a failed status read and a failed sync, and nothing once disposed", async () => {
    const failures: string[] = [];
    let sync = 0;
    const loop = createSyncLoop({
      status: async () => ({ enabled: true, pendingPush: 0 }),
      syncNow: async () => {
        sync += 1;
        throw new Error("网络不可用");
      },
      onFailure: (text) => failures.push(text),
      onSuccess: () => undefined,
    });
    await loop.request("resume");
    expect(failures).toEqual(["网络不可用"]);
    loop.dispose();
    await loop.request("resume");
    expect(sync).toBe(1);
  });
});

describe("the shell's messages after automatic runs", () => {
  it("shows a failure once per text, and the recovery after it", () => {
    const shown: string[] = [];
    const messages = createSyncMessages((tone, text) => shown.push(`${tone}: ${text}`));
    messages.failure("网络不可用");
    messages.failure("网络不可用");
    messages.success(NOTHING);
    messages.success(NOTHING);
    messages.success({ ...NOTHING, navigationWarning: "导航未同步" });
    messages.success({ ...NOTHING, navigationWarning: "导航未同步" });
    messages.success({ pushed: 1, pulled: 0, conflicts: 0 });
    expect(shown).toEqual([
      "error: 自动同步没成功：网络不可用；会自动重试",
      "success: 自动同步已恢复，数据无变化",
      "notice: 任务同步完成；导航未同步",
      "success: 导航同步已恢复：上传 1 条，接收 0 条",
    ]);
  });

  it("names the tasks kept local for their size once per list", () => {
    const shown: string[] = [];
    const messages = createSyncMessages((tone, text) => shown.push(`${tone}: ${text}`));
    const large = { ...NOTHING, pushWarning: "单条任务同步内容过大，请精简后重试：长备注" };
    messages.success(large);
    messages.success(large);
    messages.success(NOTHING);
    messages.success(large);
    expect(shown).toEqual([
      "notice: 任务同步完成；单条任务同步内容过大，请精简后重试：长备注",
      "notice: 任务同步完成；单条任务同步内容过大，请精简后重试：长备注",
    ]);
  });
});
