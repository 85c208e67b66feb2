import { useSyncExternalStore } from "react";
import { localeStore, type LocaleState, type LocaleStore } from "./translator";

/**
 * The display language, the stored preference and the translator of the
 * display language, for a component. The component redraws when any of them
 * changes; `t` keeps its identity while the display language stays the same.
 */
export function useI18n(store: LocaleStore = localeStore): LocaleState {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
