import { useEffect } from "react";

// Whether the user works by keys or by the pointer, marked on the document root while any task
// card or floating row is shown: their actions appear on hover, and for the keyboard while they
// hold the focus.

let mountedCards = 0;
let previousInputMode: string | undefined;
let detachInputMode: (() => void) | null = null;

export function useTaskActionInputMode() {
  useEffect(() => {
    mountedCards += 1;
    if (mountedCards === 1) {
      const root = document.documentElement;
      previousInputMode = root.dataset.taskActionInput;
      const onKey = (event: KeyboardEvent) => {
        if (["Shift", "Control", "Alt", "Meta"].includes(event.key)) return;
        root.dataset.taskActionInput = "keyboard";
      };
      const onPointer = () => {
        root.dataset.taskActionInput = "pointer";
      };
      document.addEventListener("keydown", onKey, true);
      document.addEventListener("pointermove", onPointer, true);
      document.addEventListener("pointerdown", onPointer, true);
      detachInputMode = () => {
        document.removeEventListener("keydown", onKey, true);
        document.removeEventListener("pointermove", onPointer, true);
        document.removeEventListener("pointerdown", onPointer, true);
        if (previousInputMode === undefined) delete root.dataset.taskActionInput;
        else root.dataset.taskActionInput = previousInputMode;
      };
    }
    return () => {
      mountedCards -= 1;
      if (mountedCards === 0 && detachInputMode) {
        detachInputMode();
        detachInputMode = null;
      }
    };
  }, []);
}
