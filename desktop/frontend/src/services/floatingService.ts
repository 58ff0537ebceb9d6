import { call, type Invoke } from "./commandClient";

// The floating ball window's own commands: its monitor's inner edges and its stored position, the
// pointer held on it and its hand-over to the next monitor, the geometry and the open panel it
// reports, the system's double-click settings, the main window's toggle, the ball's menu, and
// that the unread count is heard. Failures reach the caller as the back end gave them, but for
// the toggle and the menu, which fail with a user error.

export function createFloatingService(invoke: Invoke) {
  return {
    innerEdges: () => invoke("larkwell_float_inner_edges"),
    storedPosition: (viewportWidth: number, viewportHeight: number) =>
      invoke("larkwell_float_position_get", { viewportWidth, viewportHeight }),
    pointer: (active: boolean) => invoke("larkwell_float_pointer", { active }),
    handoff: () => invoke("larkwell_float_handoff"),
    geometry: (geometry: unknown) => invoke("larkwell_float_geometry", { geometry }),
    clickSettings: (viewportWidth: number, viewportHeight: number) =>
      invoke("larkwell_float_click_settings", { viewportWidth, viewportHeight }),
    setExpanded: (expanded: boolean, focus?: boolean) =>
      invoke("larkwell_float_set_expanded", focus === undefined ? { expanded } : { expanded, focus }),
    toggleMain: () => call(invoke, "larkwell_float_toggle_main"),
    menu: (pomodoroActive: boolean) => call(invoke, "larkwell_float_menu", { pomodoroActive }),
    feedbackReady: (ready: boolean, lease: string) => invoke("larkwell_feedback_ready", { ready, lease }),
  };
}
