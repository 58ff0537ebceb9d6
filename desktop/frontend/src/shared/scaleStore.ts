import { currentWindow, hostKind } from "../services/platform";
import {
  createInterfaceScaleStore,
  SCALE_SETTLED_EVENT,
  type InterfaceScaleStore,
  type ScaleWindow,
} from "./interfaceScale";

// The main window's one interface-scale store, over the window of the desktop host. The headless
// host serves the page to a browser whose viewport it does not own, so there, as in a plain
// browser, resizing is skipped and reported as not done.

export function platformScaleWindow(): ScaleWindow | null {
  if (hostKind() !== "desktop") return null;
  const w = currentWindow();
  return {
    innerSize: () => w.innerSize(),
    setSize: (size) => w.setSize(size),
    setMinSize: (size) => w.setMinSize(size),
    setMaxSize: (size) => w.setMaxSize(size),
    setZoom: (factor) => w.setZoom(factor),
    outerPosition: () => w.outerPosition(),
    outerSize: () => w.outerSize(),
    setPosition: (position) => w.setPosition(position),
    workArea: async () => {
      const monitor = await w.currentMonitor();
      if (!monitor) return null;
      const area = monitor.workArea;
      return { x: area.position.x, y: area.position.y, width: area.size.width, height: area.size.height };
    },
    isMaximized: () => w.isMaximized(),
    unmaximize: () => w.unmaximize(),
    contentSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
    delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
}

let shared: InterfaceScaleStore | null = null;

export function interfaceScaleStore(): InterfaceScaleStore {
  if (!shared) {
    shared = createInterfaceScaleStore({
      window: platformScaleWindow(),
      onSettled: () => window.dispatchEvent(new Event(SCALE_SETTLED_EVENT)),
    });
  }
  return shared;
}
