// How a browser file becomes a stored attachment: size limits, pictures converted to PNG on a
// canvas, and the two import commands.
import type { TaskService } from "../services/taskService";
import { isPicturePath } from "../tasks/cardActions";

const MIB = 1024 * 1024;
export const FILE_LIMIT = 64 * MIB;
export const PICTURE_LIMIT = 32 * MIB;
export const PIXEL_LIMIT = 32_000_000;
const PICTURE_EXTENSIONS = ["png", "jpg", "jpeg", "bmp", "gif", "webp"];

export class IntakeError extends Error {}

export function extensionOf(name: string): string {
  const at = name.lastIndexOf(".");
  return at < 0 ? "" : name.slice(at + 1).toLowerCase();
}

export function isPictureFile(file: { type?: string; name: string }): boolean {
  return (file.type ?? "").startsWith("image/") || PICTURE_EXTENSIONS.includes(extensionOf(file.name));
}

export { isPicturePath };

// Base64 of bytes, in chunks so that large files do not overflow the argument list.
export function bytesToBase64(bytes: Uint8Array): string {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
}

async function readBytes(blob: Blob, message: string): Promise<Uint8Array> {
  try {
    return new Uint8Array(await blob.arrayBuffer());
  } catch {
    throw new IntakeError(message);
  }
}

export async function readFileBase64(file: Blob): Promise<string> {
  if (file.size === 0) throw new IntakeError("附件是空文件，请重新选择");
  if (file.size > FILE_LIMIT) throw new IntakeError("附件超过 64 MB，请压缩后添加");
  return bytesToBase64(await readBytes(file, "附件读取失败，请重试"));
}

export interface PictureSurface {
  decode(file: Blob): Promise<{
    width: number;
    height: number;
    draw: (ctx: CanvasRenderingContext2D, width?: number, height?: number) => void;
    release: () => void;
  }>;
  canvas(
    width: number,
    height: number,
  ): { context: CanvasRenderingContext2D | null; toPng: () => Promise<Blob | null> };
}

export const browserSurface: PictureSurface = {
  async decode(file) {
    const bitmap = await createImageBitmap(file);
    return {
      width: bitmap.width,
      height: bitmap.height,
      draw: (ctx, width, height) =>
        width && height ? ctx.drawImage(bitmap, 0, 0, width, height) : ctx.drawImage(bitmap, 0, 0),
      release: () => bitmap.close(),
    };
  },
  canvas(width, height) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return {
      context: canvas.getContext("2d"),
      toPng: () => new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), "image/png")),
    };
  },
};

export async function pictureToPngBase64(
  file: Blob,
  surface: PictureSurface = browserSurface,
): Promise<string> {
  if (file.size > PICTURE_LIMIT) throw new IntakeError("图片超过 32 MB，请缩小后添加");
  let picture;
  try {
    picture = await surface.decode(file);
  } catch {
    throw new IntakeError("图片无法读取，请重新选择");
  }
  try {
    const { width, height } = picture;
    if (width <= 0 || height <= 0 || width * height > PIXEL_LIMIT)
      throw new IntakeError("截图尺寸过大，请截取需要记录的部分");
    const canvas = surface.canvas(width, height);
    if (!canvas.context) throw new IntakeError("图片转换失败，请重试");
    picture.draw(canvas.context);
    let png: Blob | null = null;
    try {
      png = await canvas.toPng();
    } catch {
      png = null;
    }
    if (!png) throw new IntakeError("图片转换失败");
    if (png.size > PICTURE_LIMIT) throw new IntakeError("转换后的图片超过 32 MB，请缩小后添加");
    return bytesToBase64(await readBytes(png, "图片读取失败"));
  } finally {
    picture.release();
  }
}

// Stores one file and answers its attachment path. A picture that cannot be converted is stored
// as an ordinary file.
export async function importFile(
  service: Pick<TaskService, "importPicture" | "importAttachmentFile">,
  file: File,
  surface?: PictureSurface,
): Promise<string> {
  if (isPictureFile(file)) {
    try {
      const png = await pictureToPngBase64(file, surface);
      return await service.importPicture(png, file.name);
    } catch {
      // fall through to the plain file import
    }
  }
  const data = await readFileBase64(file);
  return service.importAttachmentFile(file.name, data);
}

// The line below the editor's attachment area.
export function attachmentLine(paths: readonly string[], dragging: boolean, adding: boolean): string {
  if (dragging) return "松开即可添加";
  if (paths.length === 0) return adding ? "添加中…" : "拖入或点击上传";
  const pictures = paths.filter(isPicturePath).length;
  const files = paths.length - pictures;
  const parts = [];
  if (pictures > 0) parts.push(`${pictures} 张图片`);
  if (files > 0) parts.push(`${files} 个文件`);
  return `已添加 ${parts.join(" · ")}`;
}

// The report after several files were imported: the failed ones by name and reason.
export function failureReport(added: number, failures: readonly { name: string; message: string }[]): string {
  const list = failures.map((f) => `${f.name}（${f.message || "添加失败"}）`).join("、");
  return `${added > 0 ? `已添加 ${added} 个；` : ""}以下没加上：${list}`;
}

export type DropRoute = "ignore" | "editor" | "draft" | "card" | "new" | "inactive";

export interface DropGeometry {
  insidePanel: boolean;
  editorOpen: boolean;
  insideEditor: boolean;
  onCard: boolean;
  onNewZone: boolean;
  pointerY: number;
  panelTop: number;
  panelBottom: number;
  zone: { height: number; width: number; bottom: number } | null;
}

export function dropRoute(g: DropGeometry): DropRoute {
  if (!g.insidePanel) return "ignore";
  if (g.editorOpen) return g.insideEditor ? "editor" : "draft";
  if (g.onCard) return "card";
  if (g.onNewZone) return "new";
  if (
    g.zone &&
    g.zone.height > 0 &&
    g.zone.width > 0 &&
    g.pointerY >= g.panelTop &&
    g.pointerY <= Math.min(g.panelBottom, g.zone.bottom)
  ) {
    return "new";
  }
  return "inactive";
}
