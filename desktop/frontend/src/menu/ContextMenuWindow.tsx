import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { subscribe, type Invoke, type Listen } from "../services/commandClient";
import { EVENTS } from "../services/events";
import { createMenuService } from "../services/menuService";
import { readPomodoro } from "../shared/pomodoro";
import { cancelLayoutFrame, requestLayoutFrame } from "../shared/frames";
import { safeStorage } from "../shared/storage";
import { applyPanelPalette } from "../styles/palettes";
import { effectiveTheme, systemScheme } from "../styles/theme";
import {
  applyMenuSnapshot,
  isMenuWalkKey,
  menuEntries,
  menuPomodoro,
  nextMenuFocus,
  type MenuAction,
  type MenuSnapshot,
} from "./menuRules";
import "./menu.css";

// The one window that draws the ball's and the tray's menus. The back end opens a menu by sending
// a numbered snapshot, sizes and places the window, and shows it once the page asks: the page
// only draws, presents and hands the chosen action back.

export interface ContextMenuHost {
  invoke: Invoke;
  listen: Listen;
  storage?: Storage | null;
  now?: () => number;
  requestFrame?: (callback: () => void) => number;
  cancelFrame?: (handle: number) => void;
}

const UNAVAILABLE = "菜单暂不可用";
const NOT_SHOWN = "菜单未能显示";
const ACTION_FAILED = "操作未完成，请重试";

export function ContextMenuWindow({ host }: { host: ContextMenuHost }) {
  const [snapshot, setSnapshot] = useState<MenuSnapshot | null>(null);
  const [error, setError] = useState("");
  const panelRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef(host);
  hostRef.current = host;
  const systemDark = useSyncExternalStore(systemScheme.subscribe, systemScheme.getSnapshot, () => false);

  useEffect(() => {
    let live = true;
    const apply = (incoming: unknown) => {
      if (!live) return;
      setSnapshot((shown) => applyMenuSnapshot(shown, (incoming ?? null) as MenuSnapshot | null));
      setError("");
    };
    const failed = () => live && setError(UNAVAILABLE);
    const { invoke, listen } = hostRef.current;
    // The snapshot is asked for only once the listener is in place, so no opening falls between.
    // The read may be answered after an opening has arrived by event; its null then only says that
    // no menu was open when it was read, and must not clear the newer one.
    const release = subscribe(listen, EVENTS.menuOpen, apply, failed, () => {
      createMenuService(invoke)
        .snapshot()
        .then((read) => {
          if (!live) return;
          if (read == null) setError("");
          else apply(read);
        }, failed);
    });
    return () => {
      live = false;
      release();
    };
  }, []);

  const id = snapshot?.id;
  const theme = snapshot?.theme;
  const palette = snapshot?.panelPalette;
  useEffect(() => {
    if (id === undefined) return;
    const root = document.documentElement;
    root.dataset.theme = effectiveTheme(theme, systemDark);
    applyPanelPalette(root, palette);
  }, [id, theme, palette, systemDark]);

  useEffect(() => {
    if (id === undefined) return;
    const { requestFrame = requestLayoutFrame, cancelFrame = cancelLayoutFrame } = hostRef.current;
    let live = true;
    // The item chosen at the last opening still has the focus, which draws it highlighted.
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused !== panelRef.current && panelRef.current?.contains(focused))
      focused.blur();
    // Two frames: the items are laid out and painted before the window appears.
    let frame = requestFrame(() => {
      frame = requestFrame(() => {
        // A key pressed once the window was shown, before this answer came back, has already
        // put the focus on an item: it stays there.
        createMenuService(hostRef.current.invoke)
          .present(id)
          .then(
            () => live && !panelRef.current?.contains(document.activeElement) && panelRef.current?.focus(),
            () => live && setError(NOT_SHOWN),
          );
      });
    });
    return () => {
      live = false;
      cancelFrame(frame);
    };
  }, [id]);

  const shownId = useRef<number | undefined>(undefined);
  shownId.current = id;
  const choose = (action: MenuAction) => {
    const current = shownId.current;
    if (current === undefined) return;
    createMenuService(hostRef.current.invoke)
      .action(current, action)
      .catch(() => setError(ACTION_FAILED));
  };
  const chooseRef = useRef(choose);
  chooseRef.current = choose;

  // Keys count wherever the focus is in the window, also before the panel has taken it.
  const shown = snapshot !== null;
  useEffect(() => {
    if (!shown) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        chooseRef.current("dismiss");
        return;
      }
      if (!isMenuWalkKey(event.key)) return;
      event.preventDefault();
      const buttons = Array.from(panelRef.current?.querySelectorAll<HTMLButtonElement>("button") ?? []);
      const current = buttons.findIndex((button) => button === document.activeElement);
      buttons[nextMenuFocus(event.key, event.shiftKey, current, buttons.length)]?.focus();
    };
    // Captured, so the menu's walk comes before the page's own Tab round (which then sees the key
    // taken) wherever the focus is.
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [shown]);

  const alert = error ? (
    <div className="ostrel-context-error" role="alert">
      {error}
    </div>
  ) : null;
  if (!snapshot) return alert ? <div className="ostrel-context-host">{alert}</div> : null;

  const now = (host.now ?? Date.now)();
  const pomodoro = menuPomodoro(
    readPomodoro(host.storage === undefined ? safeStorage() : host.storage, now),
    now,
  );
  return (
    <div
      className="ostrel-context-host"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) choose("dismiss");
      }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div
        ref={panelRef}
        className="ostrel-context-panel"
        role="menu"
        tabIndex={-1}
        aria-label={snapshot.floating ? "浮球菜单" : "托盘菜单"}
      >
        {menuEntries(snapshot, pomodoro).map((entry, index) =>
          entry.kind === "separator" ? (
            <div key={`line-${index}`} role="separator" />
          ) : (
            <button key={entry.action} type="button" role="menuitem" onClick={() => choose(entry.action)}>
              {entry.text}
            </button>
          ),
        )}
      </div>
      {alert}
    </div>
  );
}
