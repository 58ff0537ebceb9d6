import { describe, expect, it } from "vitest";
import {
  recognitionMessage,
  shortRecognitionText,
  SHORTCUT_TEXTS,
  usableRecognition,
} from "./shortcutRecognition";

describe("the capture shortcut's texts and results", () => {
  const forty = "这是一段很长很长的失败说明文字它一共有四十个汉字用来检查截断的规则是否正确无误地生效了吗对";
  it.each([
    ["  网络\n 不可用  ", "网络 不可用"],
    ["", SHORTCUT_TEXTS.failed],
    ["请在系统设置的辅助功能中允许 Larkwell 使用", SHORTCUT_TEXTS.accessibility],
    ["Hotkey ALREADY Registered by another app", SHORTCUT_TEXTS.taken],
    ["快捷键注册失败：Ctrl+Q", SHORTCUT_TEXTS.taken],
    ["这是系统保留组合", SHORTCUT_TEXTS.reserved],
    [forty, `${[...forty].slice(0, 31).join("")}…`],
  ])("shortens %j to %j", (text, short) => {
    expect(shortRecognitionText(text)).toBe(short);
  });

  it("keeps the accessibility failure in full and on screen", () => {
    const text = "请在系统设置的辅助功能中允许 Larkwell 控制电脑，然后重试";
    expect(recognitionMessage(text)).toEqual({ tone: "error", text, persistent: true });
    expect(recognitionMessage("", SHORTCUT_TEXTS.setFailed)).toEqual({
      tone: "error",
      text: SHORTCUT_TEXTS.setFailed,
    });
  });

  it.each([
    [{ kind: "local", draft: { receivedAt: "2026-12-16T09:00:00+08:00" } }, true],
    [{ kind: "local", draft: { title: "  ", note: "", attachmentPaths: [" "] } }, false],
    [{ kind: "empty", draft: { title: "报价" } }, false],
    [{ kind: "official", draft: { attachmentPaths: ["a.png"] } }, true],
  ])("a result %j is usable: %s", (result, usable) => {
    expect(usableRecognition(result)).toBe(usable);
  });
});
