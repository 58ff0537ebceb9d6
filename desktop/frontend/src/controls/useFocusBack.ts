import { useEffect, useRef, type RefObject } from "react";
import { ancestorsOf, focusLost, returnFocus } from "./focus";

// When a part of the page that held the focus goes away (`shown` turns false: a new row closed by
// Escape or after its save), the focus goes to `target` (waiting while a save keeps it disabled)
// rather than staying on the page body.
export function useFocusBack(shown: boolean, target: RefObject<HTMLElement | null>) {
  const was = useRef(shown);
  useEffect(() => {
    const closed = was.current && !shown;
    was.current = shown;
    if (closed && focusLost()) returnFocus(target.current, ancestorsOf(target.current));
  }, [shown, target]);
}
