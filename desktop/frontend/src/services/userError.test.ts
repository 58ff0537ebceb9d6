import { describe, expect, it } from "vitest";
import { FALLBACK_USER_MESSAGE, toUserError, userMessageOr } from "./userError";

describe("toUserError", () => {
  const original = new Error("任务已更新，请关闭后重试");
  it.each<[string, unknown, string]>([
    ["a back-end text", "这条待办不存在或已删除", "这条待办不存在或已删除"],
    ["a text with surrounding blanks keeps them", "  接收日期无效 ", "  接收日期无效 "],
    ["an empty text", "", FALLBACK_USER_MESSAGE],
    ["a blank text", " \t\n", FALLBACK_USER_MESSAGE],
    ["null", null, FALLBACK_USER_MESSAGE],
    ["undefined", undefined, FALLBACK_USER_MESSAGE],
    ["an object", { message: "x" }, FALLBACK_USER_MESSAGE],
    ["a number", 42, FALLBACK_USER_MESSAGE],
  ])("%s", (_name, value, message) => {
    const error = toUserError(value);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
  });

  it("returns an Error unchanged", () => {
    expect(toUserError(original)).toBe(original);
  });
});

describe("userMessageOr", () => {
  it.each<[unknown, string]>([
    [new Error("同步操作未完成"), "同步操作未完成"],
    [new Error("  "), "备用"],
    ["安装包校验失败，请重新下载", "安装包校验失败，请重新下载"],
    ["", "备用"],
    [{ message: "x" }, "备用"],
  ])("%j", (value, expected) => {
    expect(userMessageOr(value, "备用")).toBe(expected);
  });
});
