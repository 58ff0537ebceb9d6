export interface MenuPlacement {
  position: "fixed";
  left: number;
  width: number;
  maxHeight: number;
  top?: number;
  bottom?: number;
  upward: boolean;
}

export interface TriggerBox {
  top: number;
  bottom: number;
  right: number;
  width: number;
}

const GAP = 4;
const HEIGHT_LIMIT = 220;

// The menu opens upwards only when there is clearly too little room below and more above.
export function placeMiniSelectMenu(
  trigger: TriggerBox,
  view: { width: number; height: number },
): MenuPlacement {
  const below = view.height - trigger.bottom - GAP;
  const above = trigger.top - GAP;
  const upward = below < 160 && above > below;
  const room = upward ? above : below;
  const maxHeight = Math.max(120, Math.min(HEIGHT_LIMIT, room - 8));
  const width = Math.min(trigger.width, view.width - 16);
  const left = Math.max(8, Math.min(trigger.right - width, view.width - width - 8));
  return upward
    ? {
        position: "fixed",
        left,
        width,
        maxHeight,
        bottom: Math.round(view.height - trigger.top + GAP),
        upward,
      }
    : { position: "fixed", left, width, maxHeight, top: Math.round(trigger.bottom + GAP), upward };
}
