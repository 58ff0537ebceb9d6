import { useEffect, useLayoutEffect, useRef } from "react";
import {
  ancestorsOf,
  canTakeFocus,
  focusLost,
  lastFocused,
  rememberFocus,
  returnFocus,
  tabStops,
} from "../controls/focus";
import type { NavItemId } from "./panes";

// Where the keyboard focus goes on the settings page, which replaces the view it was opened from:
// into the page once it has loaded (the chosen pane's entry in the sidebar, the index's first row,
// or the pane a request opened), into a pane chosen from the narrow index, to the index row of the
// pane left when going back, and to the control that opened the page when it closes.

function paneStart(root: ParentNode): HTMLElement | null {
  const pane = root.querySelector<HTMLElement>(".settings-groups");
  return (pane ? tabStops(pane)[0] : undefined) ?? root.querySelector<HTMLElement>(".narrow-back");
}

function pageStart(root: ParentNode, wide: boolean, indexOpen: boolean): HTMLElement | null {
  if (wide)
    return (
      root.querySelector<HTMLElement>(".settings-sidebar .sidebar-category.is-selected") ?? paneStart(root)
    );
  if (indexOpen) return root.querySelector<HTMLElement>(".narrow-row");
  return paneStart(root);
}

export function useSettingsFocus(ready: boolean, wide: boolean, indexOpen: boolean, selectedPane: NavItemId) {
  const rootRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    rememberFocus();
    const opener = lastFocused();
    const ancestors = ancestorsOf(opener);
    return () => {
      const active = document.activeElement;
      if (focusLost() || active?.closest(".larkwell-settings, .settings-root"))
        returnFocus(opener, ancestors);
    };
  }, []);

  const placed = useRef(false);
  useEffect(() => {
    const root = rootRef.current;
    if (!ready || placed.current || !root) return;
    placed.current = true;
    const target = pageStart(root, wide, indexOpen);
    if (canTakeFocus(target)) target.focus({ preventScroll: true });
  }, [ready, wide, indexOpen]);

  // Moves in the narrow layout: the index hides the pane and the pane hides the index.
  const seen = useRef({ indexOpen, selectedPane });
  useEffect(() => {
    const before = seen.current;
    seen.current = { indexOpen, selectedPane };
    const root = rootRef.current;
    if (
      !root ||
      wide ||
      !placed.current ||
      (before.indexOpen === indexOpen && before.selectedPane === selectedPane)
    )
      return;
    const target = indexOpen
      ? (Array.from(root.querySelectorAll<HTMLElement>(".narrow-row")).find(
          (row) => row.dataset.pane === before.selectedPane,
        ) ?? root.querySelector<HTMLElement>(".narrow-row"))
      : paneStart(root);
    if (canTakeFocus(target)) target.focus({ preventScroll: true });
  }, [wide, indexOpen, selectedPane]);

  return rootRef;
}
