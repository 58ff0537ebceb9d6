// Front-end state in localStorage: a value that cannot be read counts as absent, and a write
// that fails is ignored (private modes and full quotas must not break a window).

export function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// The stored JSON under `key`, or undefined when it is missing or unreadable.
export function readJson(storage: Storage | null, key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text === null || text === undefined ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function writeJson(storage: Storage | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // A failed write is ignored: the value lives on in memory for this window.
  }
}
