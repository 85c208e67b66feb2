/**
 * React access to the interface's stores. Every hook reads a store through
 * `useSyncExternalStore`, so a component redraws exactly when that store
 * publishes a new state.
 */

import { useSyncExternalStore } from "react";
import type { AuthState } from "../hub/authStore";
import type { LocaleState } from "../i18n/translator";
import { useLocale } from "../i18n/useI18n";
import type { ProjectInstanceState } from "../projects/projectInstanceStore";
import type { Settings } from "../settings/settingsStore";
import type { SyncStatusState } from "../sync/status";
import type { UpdateState } from "../update/updateState";
import {
  authStore,
  config,
  hostInfoStore,
  localeStore,
  projectInstanceStore,
  settingsStore,
  syncStatusStore,
  updateStore,
} from "./context";

/** Anything with the store shape: a state and change notifications. */
export interface ReadableStore<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

/** The current state of a store; the component redraws on every change. */
export function useStore<S>(store: ReadableStore<S>): S {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

export const useAuth = (): AuthState => useStore(authStore);
export const useSettings = (): Settings => useStore(settingsStore);
export const useSyncStatus = (): SyncStatusState => useStore(syncStatusStore);
export const useUpdate = (): UpdateState => useStore(updateStore);
export const useProjectInstances = (): ProjectInstanceState => useStore(projectInstanceStore);
/** The version running: the host's report once it arrives, else the interface build's. */
export const useRunningVersion = (): string => useStore(hostInfoStore)?.version ?? config.appVersion;

/** The translator of the display language (and the language itself). */
export const useI18n = (): LocaleState => useLocale(localeStore);
