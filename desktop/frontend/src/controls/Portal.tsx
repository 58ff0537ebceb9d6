import { useLayoutEffect, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

// Overlays are drawn at the end of the document body, each in its own .larkwell-portal wrapper,
// so that the main-window tokens apply to them outside the app's own tree. The wrapper exists from
// the first render and is attached before the owner's layout effects run, so an owner can move the
// focus into it at once.
export function Portal({ children, className }: { children: ReactNode; className?: string }) {
  const [host] = useState(() => {
    const element = document.createElement("div");
    element.className = className ? `larkwell-portal ${className}` : "larkwell-portal";
    return element;
  });
  useLayoutEffect(() => {
    document.body.appendChild(host);
    return () => host.remove();
  }, [host]);
  return createPortal(children, host);
}
