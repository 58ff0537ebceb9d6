import "./askListAtStart";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installContextMenuGate } from "./shared/contextMenuGate";
import { rememberFocus } from "./controls/focus";
import { installTabRound } from "./controls/tabRound";
import "./styles/global.css";
import { platformFloatingHost } from "./floating/host";
import { FloatingWindow } from "./floating/FloatingWindow";
import { platformMainShellHost } from "./main-window/host";
import { ContextMenuWindow } from "./menu/ContextMenuWindow";
import { invokeCommand, listenEvent } from "./services/backend";
import { SelectionRoot } from "./selection/SelectionRoot";
import { MainShell } from "./main-window/MainShell";
import { currentWindow, platform } from "./services/platform";
import { platformOf, windowKindOf, type WindowKind } from "./windowKind";

// Every window loads this one page; the `window` parameter of its address picks what it draws.
// Each kind's own root comes with its part of the interface.

function MainWindow() {
  return <MainShell host={platformMainShellHost()} />;
}

// One host object for the life of the page: the windows' roots subscribe once per host.
const selectionHost = {
  invoke: invokeCommand,
  listen: listenEvent,
  startDragging: () => currentWindow().startDragging(),
};
const menuHost = { invoke: invokeCommand, listen: listenEvent };

function FloatingRoot() {
  return <FloatingWindow host={platformFloatingHost()} />;
}

function WindowRoot({ kind }: { kind: WindowKind }) {
  switch (kind) {
    case "selection-toolbar":
    case "selection-card":
      return <SelectionRoot kind={kind} host={selectionHost} />;
    case "floating":
      return <FloatingRoot />;
    case "context-menu":
      return <ContextMenuWindow host={menuHost} />;
    default:
      return <MainWindow />;
  }
}

function start(): void {
  performance.mark("larkwell:script-evaluated");
  const root = document.getElementById("root");
  if (!root) throw new Error("Larkwell root element is missing");
  const dataset = document.documentElement.dataset;
  dataset.platform = platformOf(navigator.platform, navigator.userAgent);
  const value = new URLSearchParams(window.location.search).get("window");
  if (value) dataset.window = value;
  installContextMenuGate(document);
  rememberFocus();
  installTabRound(document);
  // Every kind of window meets its host first: on the headless host this keeps the run's token
  // and takes it out of the address before anything draws.
  platform();
  createRoot(root).render(
    <StrictMode>
      <WindowRoot kind={windowKindOf(value)} />
    </StrictMode>,
  );
}

start();
