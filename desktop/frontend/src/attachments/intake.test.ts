import { describe, expect, it } from "vitest";
import {
  attachmentLine,
  dropRoute,
  failureReport,
  importFile,
  isPictureFile,
  pictureToPngBase64,
  readFileBase64,
  type DropGeometry,
  type PictureSurface,
} from "./intake";
import { createTaskService } from "../services/taskService";

function surface(
  width: number,
  height: number,
  png: Blob | null = new Blob([new Uint8Array([137, 80, 78, 71])]),
) {
  const log = { released: 0, drawn: 0 };
  const s: PictureSurface = {
    decode: async () => ({
      width,
      height,
      draw: () => void (log.drawn += 1),
      release: () => void (log.released += 1),
    }),
    canvas: () => ({ context: {} as CanvasRenderingContext2D, toPng: async () => png }),
  };
  return { s, log };
}

function recorder(answer = "0b7e1f3c-6f1e-4a7e-9d2b-3f4c5d6e7f80.png") {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    return answer;
  };
  return { calls, invoke };
}

describe("file intake", () => {
  it("refuses empty and oversized files by their own texts", async () => {
    await expect(readFileBase64(new Blob([]))).rejects.toThrow("附件是空文件，请重新选择");
    const big = { size: 70 * 1024 * 1024 } as Blob;
    await expect(readFileBase64(big)).rejects.toThrow("附件超过 64 MB，请压缩后添加");
    expect(await readFileBase64(new Blob(["hi"]))).toBe("aGk=");
  });

  it.each([
    [{ name: "a.WEBP", type: "" }, true],
    [{ name: "scan", type: "image/tiff" }, true],
    [{ name: "notes.txt", type: "text/plain" }, false],
  ])("%j is a picture: %s", (file, picture) => {
    expect(isPictureFile(file)).toBe(picture);
  });

  it("converts a picture and releases it, also when it is too large", async () => {
    const ok = surface(10, 10);
    expect(await pictureToPngBase64(new Blob(["x"]), ok.s)).toBe("iVBORw==");
    expect(ok.log).toEqual({ released: 1, drawn: 1 });
    const huge = surface(9000, 4000);
    await expect(pictureToPngBase64(new Blob(["x"]), huge.s)).rejects.toThrow(
      "截图尺寸过大，请截取需要记录的部分",
    );
    expect(huge.log.released).toBe(1);
    await expect(pictureToPngBase64(new Blob(["x"]), surface(10, 10, null).s)).rejects.toThrow(
      "图片转换失败",
    );
  });

  it("stores a converted picture with its name, and a picture that cannot be converted as a file", async () => {
    const rec = recorder();
    const webp = new File(["w"], "shot.webp", { type: "image/webp" });
    await importFile(createTaskService(rec.invoke), webp, surface(10, 10).s);
    expect(rec.calls).toEqual([
      { command: "larkwell_import_attachment", args: { png: "iVBORw==", name: "shot.webp" } },
    ]);
    const rec2 = recorder();
    await importFile(
      createTaskService(rec2.invoke),
      new File(["big"], "wide.png", { type: "image/png" }),
      surface(9000, 4000).s,
    );
    expect(rec2.calls).toEqual([
      { command: "larkwell_import_attachment_file", args: { name: "wide.png", data: "Ymln" } },
    ]);
  });

  it("words the attachment line and the failure report", () => {
    expect(attachmentLine(["a.png", "b.png", "c.pdf"], false, false)).toBe("已添加 2 张图片 · 1 个文件");
    expect(attachmentLine(["c.pdf"], false, true)).toBe("已添加 1 个文件");
    expect(attachmentLine([], false, true)).toBe("添加中…");
    expect(attachmentLine(["a.png"], true, false)).toBe("松开即可添加");
    expect(failureReport(2, [{ name: "b.mov", message: "附件超过 64 MB，请压缩后添加" }])).toBe(
      "已添加 2 个；以下没加上：b.mov（附件超过 64 MB，请压缩后添加）",
    );
    expect(failureReport(0, [{ name: "x", message: "" }])).toBe("以下没加上：x（添加失败）");
  });
});

describe("drop routes", () => {
  const base: DropGeometry = {
    insidePanel: true,
    editorOpen: false,
    insideEditor: false,
    onCard: false,
    onNewZone: false,
    pointerY: 300,
    panelTop: 0,
    panelBottom: 800,
    zone: { height: 100, width: 400, bottom: 120 },
  };
  it.each([
    ["outside", { insidePanel: false }, "ignore"],
    ["editor, inside", { editorOpen: true, insideEditor: true }, "editor"],
    ["editor, elsewhere", { editorOpen: true, onCard: true }, "draft"],
    ["card", { onCard: true }, "card"],
    ["header zone", { onNewZone: true }, "new"],
    ["above the zone's lower edge", { pointerY: 110 }, "new"],
    ["below it", {}, "inactive"],
    ["hidden zone", { pointerY: 10, zone: { height: 0, width: 0, bottom: 0 } }, "inactive"],
  ])("%s", (_name, over, route) => {
    expect(dropRoute({ ...base, ...over } as DropGeometry)).toBe(route);
  });
});
