import { IconFrame, Outline, type IconProps, type IconWeight, type WeightedIconProps } from "./IconFrame";
import {
  BOLD,
  arc,
  arcArrow,
  box,
  chevron,
  disc,
  frame,
  poly,
  radial,
  ring,
  rotated,
  seg,
  solid,
  type Shape,
} from "./outline";

// The program's icon set: simple line icons on a 256-unit grid, drawn as filled outlines.

function plain(name: string, shapes: Shape[], viewBox?: string, defaultSize = 20) {
  function Icon({ size = defaultSize, className }: IconProps) {
    return (
      <IconFrame size={size} className={className} viewBox={viewBox}>
        <Outline shapes={shapes} />
      </IconFrame>
    );
  }
  Icon.displayName = name;
  return Icon;
}

// An unknown weight draws the regular form.
function weighted(name: string, regular: Shape[], second: IconWeight, other: Shape[]) {
  function Icon({ size = 20, className, weight = "regular" }: WeightedIconProps) {
    return (
      <IconFrame size={size} className={className}>
        <Outline shapes={weight === second ? other : regular} />
      </IconFrame>
    );
  }
  Icon.displayName = name;
  return Icon;
}

const checkMark = (width?: number) =>
  poly(
    [
      [44, 136],
      [104, 196],
      [212, 76],
    ],
    width,
  );
const dots = (r: number) => [disc(56, 128, r), disc(128, 128, r), disc(200, 128, r)];
const plus = (width?: number) => [seg(128, 44, 128, 212, width), seg(44, 128, 212, 128, width)];
const cross = (width?: number) => [seg(60, 60, 196, 196, width), seg(196, 60, 60, 196, width)];
const eye = [ring(128, 128, 96, 16, 56), ring(128, 128, 26)];
const bellOutline = [
  arc(128, 108, 60, 60, 180, 360),
  seg(68, 108, 68, 164),
  seg(188, 108, 188, 164),
  seg(68, 164, 44, 188),
  seg(188, 164, 212, 188),
  seg(44, 188, 212, 188),
  arc(128, 204, 26, 26, 20, 160),
  seg(128, 32, 128, 48),
];
const bellSolid = [
  { d: "M52 112A76 76 0 0 1 204 112V160L228 196H28L52 160Z" },
  box(116, 24, 24, 40, 12),
  { d: "M96 204H160A32 32 0 0 1 96 204Z" },
];
const pinOutline = [
  seg(84, 40, 172, 40),
  ...poly([
    [104, 40],
    [104, 100],
    [68, 152],
    [188, 152],
    [152, 100],
    [152, 40],
  ]),
  seg(128, 152, 128, 224),
];
const pinSolid = [
  box(76, 28, 104, 24, 12),
  solid([
    [96, 44],
    [160, 44],
    [160, 100],
    [200, 160],
    [56, 160],
    [96, 100],
  ]),
  seg(128, 152, 128, 228),
];

export const AlarmIcon = plain("AlarmIcon", [
  ring(128, 140, 80),
  ...poly([
    [128, 96],
    [128, 140],
    [160, 164],
  ]),
  seg(36, 68, 68, 36),
  seg(188, 36, 220, 68),
  seg(72, 208, 56, 228),
  seg(184, 208, 200, 228),
]);
export const UndoIcon = plain("UndoIcon", arcArrow(136, 140, 76, 150, -160));
export const ArrowLeftIcon = plain("ArrowLeftIcon", [seg(216, 128, 44, 128), ...chevron(44, 128, 180, 84)]);
export const ArrowRightIcon = plain("ArrowRightIcon", [seg(40, 128, 212, 128), ...chevron(212, 128, 0, 84)]);
export const RefreshIcon = plain("RefreshIcon", [
  ...arcArrow(128, 128, 84, 200, 330),
  ...arcArrow(128, 128, 84, 20, 150),
]);
export const SwapIcon = plain("SwapIcon", [
  seg(48, 92, 204, 92),
  ...chevron(208, 92, 0, 48),
  seg(208, 164, 52, 164),
  ...chevron(48, 164, 180, 48),
]);
export const BellIcon = weighted("BellIcon", bellOutline, "fill", bellSolid);
export const TagIcon = plain("TagIcon", [
  ...poly(
    [
      [40, 40],
      [124, 40],
      [216, 132],
      [132, 216],
      [40, 124],
    ],
    16,
    true,
  ),
  ring(88, 88, 12, 12),
]);
export const ChecklistIcon = plain("ChecklistIcon", [
  seg(124, 64, 216, 64),
  seg(124, 128, 216, 128),
  seg(124, 192, 216, 192),
  ...poly([
    [40, 64],
    [58, 82],
    [92, 48],
  ]),
  ...poly([
    [40, 128],
    [58, 146],
    [92, 112],
  ]),
  ...poly([
    [40, 192],
    [58, 210],
    [92, 176],
  ]),
]);
export const DatabaseIcon = plain("DatabaseIcon", [
  ring(128, 64, 80, 16, 32),
  seg(48, 64, 48, 192),
  seg(208, 64, 208, 192),
  arc(128, 128, 80, 32, 0, 180),
  arc(128, 192, 80, 32, 0, 180),
]);
export const CalendarIcon = plain("CalendarIcon", [
  frame(40, 56, 176, 160, 16),
  seg(40, 104, 216, 104),
  seg(88, 32, 88, 72),
  seg(168, 32, 168, 72),
]);
export const CaretDownIcon = plain(
  "CaretDownIcon",
  poly([
    [56, 96],
    [128, 168],
    [200, 96],
  ]),
);
export const CaretLeftIcon = plain(
  "CaretLeftIcon",
  poly([
    [160, 56],
    [88, 128],
    [160, 200],
  ]),
);
export const CaretRightIcon = plain(
  "CaretRightIcon",
  poly([
    [96, 56],
    [168, 128],
    [96, 200],
  ]),
);
export const CaretUpIcon = plain(
  "CaretUpIcon",
  poly([
    [56, 160],
    [128, 88],
    [200, 160],
  ]),
);
export const CheckIcon = weighted("CheckIcon", checkMark(), "bold", checkMark(BOLD));
export const CheckCircleIcon = plain("CheckCircleIcon", [
  ring(128, 128, 92),
  ...poly([
    [86, 132],
    [114, 160],
    [172, 102],
  ]),
]);
export const ClipboardTextIcon = plain("ClipboardTextIcon", [
  frame(48, 52, 160, 172, 16),
  frame(92, 32, 72, 40, 12),
  seg(88, 124, 168, 124),
  seg(88, 168, 140, 168),
]);
export const ClockIcon = plain("ClockIcon", [
  ring(128, 128, 92),
  ...poly([
    [128, 76],
    [128, 128],
    [168, 152],
  ]),
]);
export const DotsIcon = weighted("DotsIcon", dots(16), "bold", dots(22));
export const EyeIcon = plain("EyeIcon", eye);
export const EyeSlashIcon = plain("EyeSlashIcon", [...eye, seg(52, 40, 204, 216)]);
export const FunnelIcon = plain(
  "FunnelIcon",
  poly(
    [
      [40, 56],
      [216, 56],
      [152, 132],
      [152, 208],
      [104, 184],
      [104, 132],
    ],
    16,
    true,
  ),
);
export const GearIcon = plain("GearIcon", [
  ring(128, 128, 34),
  ring(128, 128, 72),
  ...radial(128, 128, 80, 104, 8, 28),
]);
export const InfoIcon = plain("InfoIcon", [ring(128, 128, 92), seg(128, 120, 128, 180), disc(128, 82, 12)]);
export const MagnifierIcon = plain("MagnifierIcon", [ring(112, 112, 68), seg(162, 162, 216, 216)]);
export const MinusIcon = plain("MinusIcon", [seg(48, 128, 208, 128)]);
export const PaperclipIcon = plain(
  "PaperclipIcon",
  rotated(
    [
      seg(72, 76, 72, 180),
      arc(116, 180, 44, 44, 0, 180),
      seg(160, 180, 160, 64),
      arc(132, 64, 28, 28, 180, 360),
      seg(104, 64, 104, 160),
    ],
    45,
  ),
);
export const PencilIcon = plain("PencilIcon", [
  ...poly(
    [
      [48, 208],
      [58, 160],
      [168, 50],
      [206, 88],
      [96, 198],
    ],
    16,
    true,
  ),
  seg(140, 78, 178, 116),
]);
export const PlusIcon = weighted("PlusIcon", plus(), "bold", plus(BOLD));
export const ProhibitIcon = plain("ProhibitIcon", [ring(128, 128, 92), seg(64, 64, 192, 192)]);
export const PushPinIcon = weighted("PushPinIcon", pinOutline, "fill", pinSolid);
export const SparkleIcon = plain("SparkleIcon", [
  ...poly(
    [
      [108, 52],
      [126, 118],
      [192, 136],
      [126, 154],
      [108, 220],
      [90, 154],
      [24, 136],
      [90, 118],
    ],
    16,
    true,
  ),
  solid([
    [196, 28],
    [204, 52],
    [228, 60],
    [204, 68],
    [196, 92],
    [188, 68],
    [164, 60],
    [188, 52],
  ]),
]);
export const SquareIcon = plain("SquareIcon", [frame(48, 48, 160, 160, 16)]);
export const RestoreIcon = plain("RestoreIcon", [
  frame(40, 88, 128, 128, 12),
  ...poly([
    [88, 88],
    [88, 40],
    [216, 40],
    [216, 168],
    [168, 168],
  ]),
]);
export const SunIcon = plain("SunIcon", [ring(128, 128, 44), ...radial(128, 128, 80, 104, 8)]);
export const TrashIcon = plain("TrashIcon", [
  seg(40, 64, 216, 64),
  ...poly([
    [64, 64],
    [76, 216],
    [180, 216],
    [192, 64],
  ]),
  ...poly([
    [96, 64],
    [96, 40],
    [160, 40],
    [160, 64],
  ]),
  seg(108, 104, 108, 176),
  seg(148, 104, 148, 176),
]);
export const UploadIcon = plain("UploadIcon", [
  seg(128, 44, 128, 156),
  ...chevron(128, 40, 270, 60),
  ...poly([
    [40, 152],
    [40, 208],
    [216, 208],
    [216, 152],
  ]),
]);
export const UserCircleIcon = plain("UserCircleIcon", [
  ring(128, 128, 96),
  ring(128, 108, 36),
  arc(128, 220, 64, 64, 205, 335),
]);
export const WarningCircleIcon = plain("WarningCircleIcon", [
  ring(128, 128, 92),
  seg(128, 76, 128, 136),
  disc(128, 174, 12),
]);
export const CloseIcon = weighted("CloseIcon", cross(), "bold", cross(BOLD));
export const DragHandleIcon = plain("DragHandleIcon", [
  disc(92, 60, 16),
  disc(164, 60, 16),
  disc(92, 128, 16),
  disc(164, 128, 16),
  disc(92, 196, 16),
  disc(164, 196, 16),
]);

const rosette: Shape[] = [];
for (let k = 0; k < 12; k += 1) {
  const a = (Math.PI * 2 * k) / 12;
  rosette.push(disc(512 + 250 * Math.cos(a), 420 + 250 * Math.sin(a), 110));
}
export const ReminderMarkIcon = plain(
  "ReminderMarkIcon",
  [
    solid([
      [360, 600],
      [300, 940],
      [420, 870],
      [500, 960],
      [540, 640],
    ]),
    solid([
      [664, 600],
      [724, 940],
      [604, 870],
      [524, 960],
      [484, 640],
    ]),
    disc(512, 420, 270),
    ...rosette,
  ],
  "0 0 1024 1024",
);
export const ColumnsIcon = plain(
  "ColumnsIcon",
  [box(146, 146, 180, 732, 48), box(422, 146, 180, 732, 48), box(698, 146, 180, 732, 48)],
  "73.142857 73.142857 877.714286 877.714286",
  16,
);
