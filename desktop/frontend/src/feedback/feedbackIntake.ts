import { bytesToBase64, browserSurface, type PictureSurface } from "../attachments/intake";
import { ENCODED_PNG_MAX, SCALED_SIDE_MAX, SCREENSHOT_FILE_MAX } from "./feedbackRules";

// A screenshot for the feedback centre: a PNG, JPEG or WebP file read by its content, scaled to
// at most 1,600 px on its longest side and encoded as PNG of at most 2 MB.

export interface DraftScreenshot {
  id: string;
  dataBase64: string;
  width: number;
  height: number;
  byteLength: number;
}

export class ScreenshotError extends Error {}

export function scaledSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, SCALED_SIDE_MAX / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

export function pictureKind(head: Uint8Array): "png" | "jpeg" | "webp" | null {
  const png = [137, 80, 78, 71, 13, 10, 26, 10];
  if (png.every((byte, at) => head[at] === byte)) return "png";
  if (head[0] === 255 && head[1] === 216 && head[2] === 255) return "jpeg";
  const ascii = (from: number, to: number) => String.fromCharCode(...head.subarray(from, to));
  if (head.length >= 12 && ascii(0, 4) === "RIFF" && ascii(8, 12) === "WEBP") return "webp";
  return null;
}

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  try {
    return new Uint8Array(await blob.arrayBuffer());
  } catch {
    throw new ScreenshotError("无法读取这张图片");
  }
}

export async function screenshotFromFile(
  file: Blob,
  surface: PictureSurface = browserSurface,
): Promise<DraftScreenshot> {
  if (file.size === 0 || file.size > SCREENSHOT_FILE_MAX)
    throw new ScreenshotError("图片太大，请先缩小后添加");
  if (!pictureKind(await bytesOf(file.slice(0, 16))))
    throw new ScreenshotError("请添加 PNG、JPEG 或 WebP 图片");
  let picture;
  try {
    picture = await surface.decode(file);
  } catch {
    throw new ScreenshotError("无法读取这张图片");
  }
  try {
    const { width, height } = picture;
    if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0)
      throw new ScreenshotError("无法读取这张图片");
    const size = scaledSize(width, height);
    const canvas = surface.canvas(size.width, size.height);
    if (!canvas.context) throw new ScreenshotError("无法处理这张图片");
    picture.draw(canvas.context, size.width, size.height);
    let png: Blob | null = null;
    try {
      png = await canvas.toPng();
    } catch {
      png = null;
    }
    if (!png) throw new ScreenshotError("无法处理这张图片");
    if (png.size === 0 || png.size > ENCODED_PNG_MAX) throw new ScreenshotError("截图超过 2 MB，请换一张");
    const bytes = await bytesOf(png);
    return {
      id: crypto.randomUUID(),
      dataBase64: bytesToBase64(bytes),
      width: size.width,
      height: size.height,
      byteLength: bytes.length,
    };
  } finally {
    picture.release();
  }
}
