import { useCallback, useEffect, useRef, useState } from "react";
import type { TaskDataCore } from "../tasks/taskData";

// The search box: the text shown at once while the list follows the store as it gets there, and
// whether the box is open (it opens for any text and closes on narrow windows when left empty).

export function useSearchBox(core: TaskDataCore) {
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchText, setSearchText] = useState("");
  const searchInputRef = useRef<HTMLInputElement>(null);

  const changeSearch = useCallback(
    (text: string) => {
      setSearchText(text);
      core.setSearch(text);
    },
    [core],
  );

  useEffect(() => {
    if (searchText.trim() !== "") setSearchOpen(true);
  }, [searchText]);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(max-width: 720px)");
    const check = () => {
      if (query.matches && searchText.trim() === "" && document.activeElement !== searchInputRef.current)
        setSearchOpen(false);
    };
    check();
    query.addEventListener("change", check);
    return () => query.removeEventListener("change", check);
  }, [searchText]);

  const openSearch = useCallback(() => {
    setSearchOpen(true);
    requestAnimationFrame(() => searchInputRef.current?.focus());
  }, []);
  const closeSearch = useCallback(() => setSearchOpen(false), []);

  return { searchOpen, searchText, searchInputRef, changeSearch, openSearch, closeSearch };
}
