import { IconFrame, Outline, type IconProps } from "../icons/IconFrame";
import { disc, frame, poly, ring, seg, solid, type Shape } from "../icons/outline";
import type { AttachmentKind } from "./cardActions";

// The task card's own marks, drawn like the shared icon set on a 256-unit grid.

function icon(name: string, shapes: Shape[]) {
  function Icon({ size = 16, className }: IconProps) {
    return (
      <IconFrame size={size} className={className}>
        <Outline shapes={shapes} />
      </IconFrame>
    );
  }
  Icon.displayName = name;
  return Icon;
}

export const PlayIcon = icon(
  "PlayIcon",
  poly(
    [
      [84, 52],
      [200, 128],
      [84, 204],
    ],
    16,
    true,
  ),
);
export const PauseIcon = icon("PauseIcon", [seg(96, 56, 96, 200, 20), seg(160, 56, 160, 200, 20)]);
export const FlameIcon = icon("FlameIcon", [
  solid([
    [128, 28],
    [176, 92],
    [196, 148],
    [184, 196],
    [150, 226],
    [106, 226],
    [72, 196],
    [60, 148],
    [84, 100],
    [104, 128],
    [116, 72],
  ]),
]);

const page: Shape[] = poly(
  [
    [60, 28],
    [156, 28],
    [204, 76],
    [204, 228],
    [60, 228],
  ],
  16,
  true,
);
const fold: Shape[] = poly([
  [156, 28],
  [156, 76],
  [204, 76],
]);
const sheet = (...inner: Shape[]) => [...page, ...fold, ...inner];

export const FileIcon = icon("FileIcon", sheet());
const FILE_ICONS: Readonly<Record<Exclude<AttachmentKind, "media" | "design">, ReturnType<typeof icon>>> = {
  word: icon("FileWordIcon", sheet(seg(92, 116, 172, 116), seg(92, 152, 172, 152), seg(92, 188, 148, 188))),
  excel: icon(
    "FileExcelIcon",
    sheet(frame(88, 108, 88, 88, 6), seg(132, 108, 132, 196), seg(88, 152, 176, 152)),
  ),
  slide: icon("FileSlideIcon", sheet(frame(88, 112, 88, 60, 6), seg(132, 172, 132, 200))),
  pdf: icon("FilePdfIcon", sheet(ring(132, 152, 30), seg(152, 172, 172, 194))),
  archive: icon(
    "FileArchiveIcon",
    sheet(
      seg(116, 96, 132, 96),
      seg(116, 128, 132, 128),
      seg(116, 160, 132, 160),
      frame(108, 176, 32, 28, 6),
    ),
  ),
  md: icon(
    "FileMarkdownIcon",
    sheet(
      ...poly([
        [88, 196],
        [88, 120],
        [116, 156],
        [144, 120],
        [144, 196],
      ]),
      seg(172, 132, 172, 196),
    ),
  ),
  text: icon("FileTextIcon", sheet(seg(92, 132, 172, 132), seg(92, 172, 172, 172))),
  code: icon(
    "FileCodeIcon",
    sheet(
      ...poly([
        [116, 116],
        [88, 148],
        [116, 180],
      ]),
      ...poly([
        [148, 116],
        [176, 148],
        [148, 180],
      ]),
    ),
  ),
  plain: FileIcon,
};

export const PictureIcon = icon("PictureIcon", [
  frame(32, 48, 192, 160, 16),
  ...poly([
    [44, 188],
    [104, 124],
    [144, 164],
    [168, 140],
    [212, 188],
  ]),
  disc(172, 92, 16),
]);

export function AttachmentKindIcon({
  kind,
  picture,
  size = 16,
}: {
  kind: AttachmentKind;
  picture: boolean;
  size?: number;
}) {
  if (picture || kind === "design" || kind === "media") return <PictureIcon size={size} />;
  const Icon = FILE_ICONS[kind];
  return <Icon size={size} />;
}
