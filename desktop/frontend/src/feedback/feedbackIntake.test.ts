import { describe, expect, it } from "vitest";
import type { PictureSurface } from "../attachments/intake";
import { screenshotFromFile, scaledSize } from "./feedbackIntake";

const PNG_HEAD = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);

describe("a screenshot taken in", () => {
  it("scales a 3,200 x 1,600 screenshot to 1,600 x 800 PNG", async () => {
    const drawn: number[][] = [];
    const surface: PictureSurface = {
      decode: async () => ({
        width: 3200,
        height: 1600,
        draw: (_ctx, w, h) => drawn.push([w ?? 0, h ?? 0]),
        release: () => undefined,
      }),
      canvas: (width, height) => ({
        context: {} as CanvasRenderingContext2D,
        toPng: async () => {
          drawn.push([width, height]);
          return new Blob([PNG_HEAD]);
        },
      }),
    };
    const made = await screenshotFromFile(new File([PNG_HEAD], "big.png"), surface);
    expect([made.width, made.height]).toEqual([1600, 800]);
    expect(drawn).toEqual([
      [1600, 800],
      [1600, 800],
    ]);
    expect(made.dataBase64.startsWith("iVBORw0KGgo")).toBe(true);
    expect(scaledSize(1, 5000)).toEqual({ width: 1, height: 1600 });
    await expect(screenshotFromFile(new File(["GIF89a-not-allowed"], "x.gif"), surface)).rejects.toThrow(
      "请添加 PNG、JPEG 或 WebP 图片",
    );
    await expect(screenshotFromFile(new File([], "empty.png"), surface)).rejects.toThrow(
      "图片太大，请先缩小后添加",
    );
  });
});
