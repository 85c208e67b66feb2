import { useSyncExternalStore } from "react";
import type { LocaleState, LocaleStore } from "./translator";

/**
 * The display language, the stored preference and the translator of the
 * display language, for a component. The component redraws when any of them
 * changes; `t` keeps its identity while the display language stays the same.
 */
export function useLocale(store: LocaleStore): LocaleState {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
