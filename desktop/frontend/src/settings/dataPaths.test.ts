import { describe, expect, it } from "vitest";
import { attachmentsInsideData, displayPath, relativeDayText, shortPath } from "./dataPaths";

describe("the last backup's day", () => {
  const now = new Date(2026, 5, 15, 10, 0);
  const at = (y: number, m: number, d: number, h: number, min: number) =>
    new Date(y, m, d, h, min).toISOString();
  it.each([
    ["today", at(2026, 5, 15, 8, 3), "今天 08:03"],
    ["yesterday late", at(2026, 5, 14, 21, 5), "昨天 21:05"],
    ["earlier this year", at(2026, 1, 3, 9, 0), "2月3日"],
    ["last year", at(2025, 11, 31, 23, 0), "2025年12月31日"],
    ["empty", "", null],
    ["unreadable", "soon", null],
  ])("%s", (_name, text, expected) => {
    expect(relativeDayText(text, now)).toBe(expected);
  });
});

describe("paths as the pane shows them", () => {
  it.each([
    ["\\\\?\\UNC\\server\\share\\data", "\\\\server\\share\\data"],
    ["\\\\?\\D:\\Larkwell\\data", "D:\\Larkwell\\data"],
    ["/home/user/data", "/home/user/data"],
  ])("display form of %s", (path, expected) => {
    expect(displayPath(path)).toBe(expected);
  });

  it.each([
    ["a short path stays whole", "D:\\Larkwell\\data", "D:\\Larkwell\\data"],
    [
      "a long drive path keeps its first and last two parts",
      "D:\\Users\\someone\\Documents\\Work\\Larkwell\\data-folder-x",
      "D:\\…\\Larkwell\\data-folder-x",
    ],
    [
      "a long network path keeps server, share and the last two",
      "\\\\fileserver\\shared-folder\\team\\projects\\Larkwell\\data",
      "\\\\fileserver\\shared-folder\\…\\Larkwell\\data",
    ],
    [
      "a long absolute path keeps its last two parts",
      "/home/someone/.local/share/com.ostrel.todo/data/more",
      "/…/data/more",
    ],
  ])("%s", (_name, path, expected) => {
    expect(shortPath(path)).toBe(expected);
  });

  it.each([
    ["the same folder", "D:\\Data", "d:\\data\\", true],
    ["a sub-folder in other letter case", "D:\\Larkwell\\Data", "d:\\larkwell\\data\\attachments", true],
    ["another drive", "D:\\Larkwell\\Data", "E:\\Attachments", false],
    ["a sibling that shares the prefix", "/home/u/data", "/home/u/data-attachments", false],
    ["a Unix sub-folder", "/home/u/data", "/home/u/data/attachments", true],
  ])("attachments inside data: %s", (_name, data, attachments, expected) => {
    expect(attachmentsInsideData(data, attachments)).toBe(expected);
  });
});
