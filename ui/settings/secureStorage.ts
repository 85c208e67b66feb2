// Secure values of the interface (the hub's refresh token, the Gateway pairing
// token): inside the desktop host they live in the host's keychain (the
// Secret Service), outside it in the web view's local storage.

import { invoke as bridgeInvoke, isHost, type Invoke } from "../host/bridge";

export const SECURE_STORAGE_PREFIX = "vornix.secure.";

export interface SecureStorage {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

/** Secure storage through the host's keychain commands. */
export function createHostSecureStorage(invoke: Invoke = bridgeInvoke): SecureStorage {
  return {
    async get(key) {
      const value = await invoke<unknown>("secure_storage_get", { key });
      return typeof value === "string" ? value : null;
    },
    async set(key, value) {
      await invoke<unknown>("secure_storage_set", { key, value });
    },
    async remove(key) {
      await invoke<unknown>("secure_storage_delete", { key });
    },
  };
}

/** Secure storage in the web view's local storage, under "vornix.secure." + key. */
export function createLocalSecureStorage(storage: Storage = localStorage): SecureStorage {
  return {
    get: async (key) => storage.getItem(SECURE_STORAGE_PREFIX + key),
    set: async (key, value) => storage.setItem(SECURE_STORAGE_PREFIX + key, value),
    remove: async (key) => storage.removeItem(SECURE_STORAGE_PREFIX + key),
  };
}

/** The adapter for this run, chosen by the host test alone. */
export function createSecureStorage(inHost: boolean = isHost()): SecureStorage {
  return inHost ? createHostSecureStorage() : createLocalSecureStorage();
}
