import { useEffect, useRef, type KeyboardEvent } from "react";
import { focusLost, radioMove } from "../controls/focus";

// A radio group of buttons as one Tab stop: the chosen radio (or the first) holds the stop, and the
// arrow keys move the focus and choose. Choosing saves, and the radios are disabled while it runs,
// which drops their focus: once the group is enabled again the chosen radio takes it back.
export function useRadioGroup<T>(
  values: readonly T[],
  chosen: T | undefined,
  choose: (value: T) => void,
  busy: boolean,
) {
  const groupRef = useRef<HTMLDivElement>(null);
  const refocus = useRef(false);

  const wasBusy = useRef(busy);
  useEffect(() => {
    const ended = wasBusy.current && !busy;
    wasBusy.current = busy;
    if (!ended || !refocus.current) return;
    refocus.current = false;
    const group = groupRef.current;
    if (!group || (!focusLost() && !group.contains(document.activeElement))) return;
    group.querySelector<HTMLElement>('[role="radio"][aria-checked="true"]')?.focus();
  }, [busy]);

  const stop = Math.max(0, values.indexOf(chosen as T));
  const radioProps = (index: number) => ({
    tabIndex: index === stop ? 0 : -1,
    onClick: () => {
      refocus.current = true;
      choose(values[index]);
    },
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      const next = radioMove(event.key, index, values.length);
      if (next < 0) return;
      event.preventDefault();
      refocus.current = true;
      groupRef.current?.querySelectorAll<HTMLElement>('[role="radio"]')[next]?.focus();
      choose(values[next]);
    },
  });
  return { groupRef, radioProps };
}
