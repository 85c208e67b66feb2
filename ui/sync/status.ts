// The sync outcome that pages and the status-bar item show, and the status-bar
// label derived from it.

import type { Translate } from "../i18n/translator";
import { createListeners } from "../lib/store";

export type SyncStatus = "idle" | "syncing" | "synced" | "failed";

export interface SyncStatusState {
  status: SyncStatus;
  /** Time of the last successful sync (ISO-8601), or null. */
  lastSyncedAt: string | null;
  /** Grows by one with every success; pages reload their data when it changes. */
  syncRevision: number;
  /** 0 to 1, only while syncing. */
  progress: number | null;
  /** The sync message of the last failure. */
  errorMessage: string | null;
}

export type SyncStatusListener = (next: SyncStatusState, previous: SyncStatusState) => void;

export interface SyncStatusStore {
  getState(): SyncStatusState;
  subscribe(listener: SyncStatusListener): () => void;
  /** Status "syncing", progress 0, no error. */
  startSync(): void;
  /** Ignored unless syncing; clamped to 0-1. */
  setProgress(value: number): void;
  /** Status "synced" at the given time (now by default); the revision grows by one. */
  markSynced(time?: string): void;
  markFailed(message: string): void;
  /** Back to the initial state. */
  reset(): void;
}

export const INITIAL_SYNC_STATUS: Readonly<SyncStatusState> = Object.freeze({
  status: "idle",
  lastSyncedAt: null,
  syncRevision: 0,
  progress: null,
  errorMessage: null,
});

export function createSyncStatusStore(now: () => string = () => new Date().toISOString()): SyncStatusStore {
  const listeners = createListeners<SyncStatusListener>();
  let state: SyncStatusState = { ...INITIAL_SYNC_STATUS };

  const set = (next: SyncStatusState): void => {
    const previous = state;
    state = next;
    listeners.notify(state, previous);
  };

  return {
    getState: () => state,
    subscribe: listeners.subscribe,
    startSync: () => set({ ...state, status: "syncing", progress: 0, errorMessage: null }),
    setProgress(value) {
      if (state.status !== "syncing" || Number.isNaN(value)) return;
      const progress = Math.min(1, Math.max(0, value));
      if (progress !== state.progress) set({ ...state, progress });
    },
    markSynced(time) {
      set({
        status: "synced",
        lastSyncedAt: time ?? now(),
        syncRevision: state.syncRevision + 1,
        progress: null,
        errorMessage: null,
      });
    },
    markFailed: (message) => set({ ...state, status: "failed", errorMessage: message, progress: null }),
    reset: () => set({ ...INITIAL_SYNC_STATUS }),
  };
}

/**
 * The status-bar label. `signedIn` means authenticated with an organization
 * and a registered device.
 */
export function statusBarLabel(signedIn: boolean, state: SyncStatusState, t: Translate): string {
  if (!signedIn) return t("Sync: Sign in required");
  switch (state.status) {
    case "syncing":
      return t("Sync: Syncing {{percent}}%", { percent: Math.round((state.progress ?? 0) * 100) });
    case "synced":
      return t("Sync: Current");
    case "failed":
      return t("Sync: Needs attention");
    default:
      return t("Sync: Ready");
  }
}
