// Key-value storage that survives a page without a usable localStorage. Pages
// opened from a file, in a private window or under a strict policy may have
// none (absent, or throwing on access); records then live in memory for the
// life of the page instead of failing. JSON values are read and written here
// too, a malformed one reading as absent.

/** The part of the Web Storage interface these helpers use. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** A storage that lives in memory only. */
export function memoryStorage(): KeyValueStorage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      items.set(key, String(value));
    },
    removeItem: (key) => {
      items.delete(key);
    },
  };
}

/** The page's localStorage when it can be read and written, else a memory storage. */
export function pageStorage(): KeyValueStorage {
  try {
    const storage = globalThis.localStorage;
    if (storage !== undefined && storage !== null) {
      const probe = "vornix.storage_probe";
      storage.setItem(probe, probe);
      storage.removeItem(probe);
      return storage;
    }
  } catch {
    // Access denied or storage full: fall through to memory.
  }
  return memoryStorage();
}

/** Parses the JSON stored under a key; absent, unreadable or malformed storage gives undefined. */
export function readStoredJson(storage: KeyValueStorage, key: string): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

export function writeStoredJson(storage: KeyValueStorage, key: string, value: unknown): void {
  storage.setItem(key, JSON.stringify(value));
}
