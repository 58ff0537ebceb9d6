import type { Invoke } from "./commandClient";

// The context menu window's commands: the menu open now (null when none is), that the menu with
// this id is laid out and may show, and the item chosen in it. Failures reach the caller as the
// back end gave them.

export function createMenuService(invoke: Invoke) {
  return {
    snapshot: () => invoke("larkwell_menu_snapshot"),
    present: (id: number) => invoke("larkwell_menu_present", { id }),
    action: (id: number, action: string) => invoke("larkwell_menu_action", { id, action }),
  };
}
