// A React root on an element of its own for each test of a file, unmounted after the test.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface TestRoot {
  readonly root: Root;
  readonly host: HTMLDivElement;
}

export function testRoot(): TestRoot {
  const view = {} as { root: Root; host: HTMLDivElement };
  beforeEach(() => {
    view.host = document.createElement("div");
    document.body.appendChild(view.host);
    view.root = createRoot(view.host);
  });
  afterEach(() => {
    act(() => view.root.unmount());
    view.host.remove();
  });
  return view;
}
